// The agents' live channel: WebSocket /api/agent/ws/agent?token=<sign-in token>.
//
// A token that grants no tenant agent or administrator is refused at the handshake (HTTP 401 or
// 403), so the page sees the connection fail and, after a few failures, signs the agent out.
//
// Frames out (JSON text), each to the agents who need it:
//   new_session {session_id}                  a conversation entered the queue: the tenant's agents
//   new_message {session_id, content, message}  a visitor wrote: the serving agent, or while it
//                                             is queued every agent of the tenant; `content` in
//                                             one line, `message` the row as the history has it
//   message_update {session_id}               the conversation changed (another side's message, a
//                                             close, a rating): the serving agent, or the tenant's
//                                             agents when nobody serves it
//   session_taken {session_id, agent}         an agent took it: the tenant's agents
//   typing {session_id, typing}, read {session_id}   from the visitor: the tenant's agents (the
//                                             desk shows them for the open conversation only)
// The desk sends nothing; a ping frame gets a pong, anything else is dropped.
#pragma once

#include "accounts/accounts.hpp"
#include "chat/events.hpp"
#include "http/upgrade.hpp"
#include "ws/channel_hub.hpp"
#include "ws/websocket_peer.hpp"

namespace corvana::server::ws {

inline constexpr std::string_view agent_channel_prefix = "/api/agent/ws/";
inline constexpr std::string_view agent_channel_name = "agent";

class AgentChannel {
  public:
    // Subscribes to the bus, to pass what happens to the agents' connections.
    AgentChannel(chat::EventBus& bus, accounts::Accounts& accounts, ChannelHub& hub,
                 WebSocketLimits limits = {});

    boost::asio::awaitable<void> serve(http::Upgrade upgrade);

  private:
    void on_event(const chat::Event& event);

    accounts::Accounts& accounts_;
    ChannelHub& hub_;
    WebSocketLimits limits_;
    chat::EventBus::Subscription subscription_;
};

} // namespace corvana::server::ws
