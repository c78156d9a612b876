// A blocking WebSocket client for tests of the live channels, over a real loopback connection.
//
//     WsClient visitor{server.port(), "/api/ws/chat/" + session_id};
//     visitor.send({{"type", "ping"}});
//     EXPECT_EQ(visitor.receive()["type"], "pong");
//
// A read is always pending in the background, so frames are collected in order whenever the client
// waits; "nothing arrives within 300 ms" can be asked without disturbing the connection.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::testing {

class WsClient {
  public:
    // Connects and completes the handshake; throws when either fails.
    WsClient(std::uint16_t port, std::string_view target);
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    void send(const nlohmann::json& frame);
    // Sends text as it is; a failed write (the server already closed) is not an error here.
    void send_text(std::string_view text);

    // The next frame, as JSON; throws when none arrives in time or the connection closed.
    nlohmann::json receive(std::chrono::milliseconds wait = std::chrono::seconds(5));
    // The next frame of this type, skipping others; throws like receive().
    nlohmann::json receive_type(std::string_view type,
                                std::chrono::milliseconds wait = std::chrono::seconds(5));
    // The next frame, or nullopt when none arrives within `wait`.
    std::optional<nlohmann::json>
    maybe_receive(std::chrono::milliseconds wait = std::chrono::milliseconds(300));

    // The close code the server ended the connection with, waiting up to `wait`; nullopt when it
    // is still open (or ended without a close frame).
    std::optional<std::uint16_t> close_code(std::chrono::milliseconds wait = std::chrono::seconds(5));
    bool closed() const { return closed_; }

    // Closes from this side (normal closure) and waits for the end.
    void close();

  private:
    void start_read();
    // Runs the I/O until `done` holds or the time is up; whether it holds.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds wait);

    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::string> frames_;
    bool closed_ = false;
};

} // namespace corvana::server::testing
