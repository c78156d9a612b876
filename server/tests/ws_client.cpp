/*
 * Drives a WebSocket connection to a local server from the calling thread, with no thread of its
 * own. One read is kept pending and queues each frame as text, but its handler runs only while
 * pump turns the io_context. Sending, receiving and closing therefore all wait through pump, and
 * frames that arrive during a send stay queued for a later receive.
 */
#include "ws_client.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <stdexcept>

namespace corvana::server::testing {

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
} // namespace

// Connecting and the handshake block and throw on failure; reading can start only once the
// handshake is done.
WsClient::WsClient(std::uint16_t port, std::string_view target) : ws_(io_) {
    ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    ws_.handshake("127.0.0.1:" + std::to_string(port), std::string(target));
    start_read();
}

WsClient::~WsClient() {
    // The error code overload keeps the destructor from throwing when the socket is already
    // closed.
    boost::system::error_code ignored;
    ws_.next_layer().close(ignored);
}

void WsClient::start_read() {
    ws_.async_read(buffer_, [this](const boost::system::error_code& ec, std::size_t) {
        if (ec) {
            closed_ = true;
            return;
        }
        frames_.push_back(beast::buffers_to_string(buffer_.data()));
        // Without this the next frame would be appended to the one just queued.
        buffer_.consume(buffer_.size());
        start_read();
    });
}

// Tests done before waiting, so a condition already met succeeds even with no time left.
bool WsClient::pump(const std::function<bool()>& done, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return false;
        }
        // An io_context that ran out of work stays stopped, and would run nothing more without a
        // restart.
        io_.restart();
        if (io_.run_one_for(until - now) == 0 && io_.stopped() && closed_) {
            return done();
        }
    }
    return true;
}

void WsClient::send_text(std::string_view text) {
    bool finished = false;
    ws_.text(true);
    // The buffer only points at the text, which stays alive because this call waits for the write
    // to end.
    ws_.async_write(asio::buffer(text.data(), text.size()),
                    [&finished](const boost::system::error_code&, std::size_t) { finished = true; });
    if (!pump([&] { return finished; }, std::chrono::seconds(5))) {
        throw std::runtime_error("websocket write did not finish in time");
    }
}

void WsClient::send(const nlohmann::json& frame) {
    send_text(frame.dump());
}

std::optional<nlohmann::json> WsClient::maybe_receive(std::chrono::milliseconds wait) {
    // Frames queued before the connection closed are still handed out; an empty result means a
    // timeout or a close with nothing left.
    if (!pump([this] { return !frames_.empty() || closed_; }, wait) || frames_.empty()) {
        return std::nullopt;
    }
    auto text = std::move(frames_.front());
    frames_.pop_front();
    auto frame = nlohmann::json::parse(text, nullptr, false);
    if (frame.is_discarded()) {
        throw std::runtime_error("the server sent a frame that is not JSON: " + text);
    }
    return frame;
}

nlohmann::json WsClient::receive(std::chrono::milliseconds wait) {
    auto frame = maybe_receive(wait);
    if (!frame) {
        throw std::runtime_error(closed_ ? "the connection closed" : "no frame arrived in time");
    }
    return std::move(*frame);
}

// Drops frames of other types while one deadline covers the whole search: if one takes 300 of
// 1,000 ms, 700 remain.
nlohmann::json WsClient::receive_type(std::string_view type, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        auto frame = receive(std::max(left, std::chrono::milliseconds(1)));
        if (frame.value("type", "") == type) {
            return frame;
        }
    }
}

std::optional<std::uint16_t> WsClient::close_code(std::chrono::milliseconds wait) {
    pump([this] { return closed_; }, wait);
    // The code is none when the connection ended without a close code from the server, for example
    // on a dropped socket.
    if (!closed_ || ws_.reason().code == websocket::close_code::none) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(ws_.reason().code);
}

void WsClient::close() {
    bool finished = false;
    ws_.async_close(websocket::close_code::normal,
                    [&finished](const boost::system::error_code&) { finished = true; });
    // Waits for the pending read to end as well, so closed_ is set on return unless five seconds
    // pass.
    pump([&] { return finished && closed_; }, std::chrono::seconds(5));
}

} // namespace corvana::server::testing
