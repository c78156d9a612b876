// One WebSocket connection: a reader and a writer coroutine on the connection's strand.
//
// Frames to send go into an outbound queue, from any thread; the writer takes them one by one, so
// there is never more than one write in flight. The queue is bounded: a client that does not read
// what it is sent is dropped rather than buffered for ever. Incoming text frames go to the frame
// handler one at a time, in order; binary frames are ignored, and a frame larger than the limit
// ends the connection with close code 1009.
#pragma once

#include "http/asio_compat.hpp"
#include "http/message.hpp"
#include "ws/channel_hub.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvana::server::ws {

struct WebSocketLimits {
    std::size_t max_frame = std::size_t{64} * 1024;
    std::size_t max_queued_frames = 512;
    std::size_t max_queued_bytes = std::size_t{8} * 1024 * 1024;
    std::chrono::milliseconds handshake_timeout{30'000};
    // With nothing received for half of this the server pings; with nothing for all of it the
    // connection ends. Longer than the pages' heartbeats (25 s).
    std::chrono::milliseconds idle_timeout{75'000};
};

// Close codes of our own (4000-4999 are free for applications).
inline constexpr std::uint16_t close_unknown_session = 4404;

class WebSocketPeer : public Peer, public std::enable_shared_from_this<WebSocketPeer> {
  public:
    using FrameHandler = std::function<boost::asio::awaitable<void>(std::string text)>;

    WebSocketPeer(boost::beast::tcp_stream stream, WebSocketLimits limits);

    PeerId id() const override { return id_; }
    void send(Frame frame) override;
    void close(std::uint16_t code) override;

    // Completes the handshake, runs `on_open` (on the strand), then hands each text frame to
    // `on_frame` until the connection ends. Returns when it has.
    boost::asio::awaitable<void> run(http::Request request, std::function<void()> on_open,
                                     FrameHandler on_frame);

  private:
    boost::asio::awaitable<void> write_loop();
    void enqueue(Frame frame);
    void drop();

    using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

    PeerId id_;
    WebSocketLimits limits_;
    Stream ws_;
    boost::asio::any_io_executor strand_;
    boost::asio::steady_timer wake_; // the writer waits on it; cancelled when there is work
    // On the strand only:
    std::deque<Frame> queue_;
    std::size_t queued_bytes_ = 0;
    std::optional<std::uint16_t> close_code_;
    bool ended_ = false; // no more writes
};

} // namespace corvana::server::ws
