/*
 * Runs one WebSocket connection as two coroutines that share a queue, a close code and an ended
 * flag, all touched only on the strand. send and close may be called from any thread because they
 * merely post to it. run does the handshake, starts write_loop and reads frames; write_loop
 * empties the queue, then carries out a requested close, and otherwise sleeps on a timer that
 * serves as a signal.
 */
#include "ws/websocket_peer.hpp"

#include "http/response.hpp"
#include "log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream_base.hpp>

namespace corvana::server::ws {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::use_awaitable;
using boost::system::error_code;

// How long a closing handshake may take before the connection is simply dropped.
constexpr std::chrono::seconds close_deadline{2};

} // namespace

WebSocketPeer::WebSocketPeer(beast::tcp_stream stream, WebSocketLimits limits)
    : id_(next_peer_id()), limits_(limits), ws_(std::move(stream)), strand_(ws_.get_executor()),
      wake_(strand_) {
    // The timer is never meant to expire; cancelling it is what wakes the writer, and it can be
    // waited on again afterwards.
    wake_.expires_at(asio::steady_timer::time_point::max());
}

void WebSocketPeer::send(Frame frame) {
    // The posted handler owns the peer until it has run, so the peer must already be held by a
    // shared_ptr.
    asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
        self->enqueue(std::move(frame));
    });
}

void WebSocketPeer::close(std::uint16_t code) {
    asio::post(strand_, [self = shared_from_this(), code] {
        // The first close code wins. From then on enqueue refuses frames, so the writer has a
        // finite queue to finish before closing.
        if (self->ended_ || self->close_code_) {
            return;
        }
        self->close_code_ = code;
        self->wake_.cancel();
    });
}

void WebSocketPeer::enqueue(Frame frame) {
    if (ended_ || close_code_) {
        return;
    }
    // The frame being written still counts, as it leaves the queue only afterwards. With the
    // default limits the 513th frame drops the client, as does one that takes the total above
    // 8388608 bytes.
    if (queue_.size() >= limits_.max_queued_frames ||
        queued_bytes_ + frame->size() > limits_.max_queued_bytes) {
        log::info("websocket: a client that does not read its frames was dropped");
        drop();
        return;
    }
    queued_bytes_ += frame->size();
    queue_.push_back(std::move(frame));
    wake_.cancel();
}

void WebSocketPeer::drop() {
    ended_ = true;
    queue_.clear();
    queued_bytes_ = 0;
    wake_.cancel();
    error_code ignored;
    // Closing the socket makes pending reads and writes fail, which lets both coroutines finish.
    beast::get_lowest_layer(ws_).socket().close(ignored);
}

asio::awaitable<void> WebSocketPeer::write_loop() {
    const auto self = shared_from_this();
    while (!ended_) {
        if (!queue_.empty()) {
            // This copy of the pointer keeps the bytes alive during the write even if drop clears
            // the queue.
            const auto frame = queue_.front();
            error_code ec;
            ws_.text(true);
            co_await ws_.async_write(asio::buffer(*frame), asio::redirect_error(use_awaitable, ec));
            // drop may have emptied the queue and zeroed the byte count during the write;
            // subtracting again would wrap the unsigned count.
            if (!queue_.empty() && queue_.front() == frame) {
                queued_bytes_ -= frame->size();
                queue_.pop_front();
            }
            if (ec) {
                ended_ = true;
            }
            continue;
        }
        if (close_code_) {
            asio::steady_timer deadline{strand_, close_deadline};
            // If the peer does not finish the closing handshake in time, drop cuts the socket and
            // async_close returns with an error. A cancelled timer reports an error and does
            // nothing.
            deadline.async_wait([weak = weak_from_this()](const error_code& ec) {
                if (const auto peer = weak.lock(); peer && !ec) {
                    peer->drop();
                }
            });
            error_code ec;
            const websocket::close_reason reason(*close_code_);
            co_await ws_.async_close(reason, asio::redirect_error(use_awaitable, ec));
            deadline.cancel();
            ended_ = true;
            break;
        }
        error_code ec;
        // Nothing suspends between the checks above and this wait, so no wake-up is lost. The
        // error from cancelling is expected and ignored.
        co_await wake_.async_wait(asio::redirect_error(use_awaitable, ec));
    }
}

asio::awaitable<void> WebSocketPeer::run(http::Request request, std::function<void()> on_open,
                                         FrameHandler on_frame) {
    const auto self = shared_from_this();
    // The WebSocket layer keeps its own timeouts, so the TCP stream's timer must be off.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = limits_.handshake_timeout;
    timeout.idle_timeout = limits_.idle_timeout;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::Field::server, http::server_name); }));
    ws_.read_message_max(limits_.max_frame);

    error_code ec;
    co_await ws_.async_accept(request, asio::redirect_error(use_awaitable, ec));
    if (ec) {
        ended_ = true;
        co_return;
    }
    // Started only now, since nothing may be written before the handshake. The writer holds its
    // own reference to the peer and may outlast run.
    asio::co_spawn(strand_, write_loop(),
                   [](const std::exception_ptr& error) { log::exception("websocket writer", error); });
    if (on_open) {
        on_open();
    }

    beast::flat_buffer buffer;
    for (;;) {
        co_await ws_.async_read(buffer, asio::redirect_error(use_awaitable, ec));
        if (ec) {
            break;
        }
        // After a close request reading goes on, so that the closing handshake can complete, but
        // frames are no longer handled.
        if (ws_.got_text() && !ended_ && !close_code_) {
            try {
                auto handling = on_frame(beast::buffers_to_string(buffer.data()));
                co_await std::move(handling);
            } catch (...) {
                log::exception("websocket frame", std::current_exception());
            }
        }
        // Needed for skipped frames too, or the next message would be appended to this one.
        buffer.consume(buffer.size());
    }
    ended_ = true;
    // Wakes an idle writer so that it sees ended_ and exits; otherwise it would wait and hold the
    // peer for ever.
    wake_.cancel();
}

} // namespace corvana::server::ws
