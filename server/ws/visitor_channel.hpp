// The visitor channel: WebSocket /api/ws/chat/<session id>.
//
// The session id is what admits a visitor, so an unknown one is refused with close code 4404.
// Frames in (JSON text): ping, message {content, media_type, media_url, file_name}, typing {typing},
// read, transfer, rate {star, note}. Frames out: pong; message {sender, content, media_type,
// media_url, file_name, echo} (echo is true on the visitor's own message, which goes to the
// visitor's other connections only); typing and read from the agent; transfer_result {status};
// agent_joined {agent}; agent_ended; rate_ok; error {detail} for a frame that was refused. Frames
// that are not JSON objects, and types not listed, are dropped.
#pragma once

#include "chat/engine.hpp"
#include "chat/events.hpp"
#include "http/upgrade.hpp"
#include "ws/channel_hub.hpp"
#include "ws/websocket_peer.hpp"

#include <nlohmann/json_fwd.hpp>

namespace corvana::server::ws {

inline constexpr std::string_view visitor_channel_prefix = "/api/ws/chat/";

class VisitorChannel {
  public:
    // Subscribes to the engine's bus, to pass what happens to the visitors' connections.
    VisitorChannel(chat::ConversationEngine& engine, ChannelHub& hub, WebSocketLimits limits = {});

    // Serves one upgraded connection until it ends.
    boost::asio::awaitable<void> serve(http::Upgrade upgrade);

  private:
    void on_event(const chat::Event& event);

    chat::ConversationEngine& engine_;
    ChannelHub& hub_;
    WebSocketLimits limits_;
    chat::EventBus::Subscription subscription_;
};

// The frame of a message as visitors and agents receive it.
nlohmann::json message_frame(const chat::MessageRecord& message, bool echo = false);

} // namespace corvana::server::ws
