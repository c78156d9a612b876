/*
 * Tells agents about chat events over WebSocket connections. Two paths meet in the hub: on_event
 * turns events from the bus into JSON frames and hands them to the hub by tenant, while serve
 * checks a handshake, joins the new connection to the hub and runs it until it ends. Agents only
 * listen here, as the one incoming frame that gets an answer is a ping.
 */
#include "ws/agent_channel.hpp"

#include "auth/guarded_router.hpp"
#include "chat/message_json.hpp"
#include "http/response.hpp"
#include "http/url.hpp"
#include "log.hpp"
#include "ws/channel_support.hpp"
#include "ws/incoming_frames.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/beast/http/write.hpp>

namespace corvana::server::ws {

namespace {

namespace asio = boost::asio;
using chat::Status;
using nlohmann::json;

// Made once, outside any coroutine (GCC 12 does not keep a static local of a coroutine as one).
const Frame& pong_frame() {
    // Built on the first call, which C++ does just once even when several threads arrive together;
    // later pings share the same frame.
    static const Frame pong = simple_frame("pong");
    return pong;
}

Frame session_frame(std::string_view type, std::string_view session_id) {
    return frame_of(json{{"type", type}, {"session_id", session_id}});
}

// The tenant check is also what lets serve dereference tenant_id without testing it again.
bool staff(const auth::Caller& caller) {
    return auth::roles::tenant_staff.contains(caller.role) && caller.tenant_id.has_value();
}

} // namespace

// The handler holds a bare `this`, so the channel must stay at its address for as long as the bus
// can call it.
AgentChannel::AgentChannel(chat::EventBus& bus, accounts::Accounts& accounts, ChannelHub& hub,
                           WebSocketLimits limits)
    : accounts_(accounts), hub_(hub), limits_(limits),
      subscription_(bus.subscribe([this](const chat::Event& event) { on_event(event); })) {}

// An event that matches no branch is dropped without a frame.
void AgentChannel::on_event(const chat::Event& event) {
    using namespace chat::events;
    if (const auto* posted = std::get_if<MessagePosted>(&event)) {
        const auto& message = posted->message;
        // Both halves are needed. A waiting conversation is announced to the tenant with no agent
        // named, an active one held by agent 7 goes to agent 7 alone, and an active one without an
        // agent is dropped just below.
        const bool served = posted->status == Status::active && posted->agent.has_value();
        if (posted->status != Status::waiting && !served) {
            return; // the bot's conversation: no agent is involved yet
        }
        const auto only = served ? posted->agent : std::nullopt;
        // Only a customer's message travels with its content and preview; for other senders the
        // frame carries just the session id.
        if (message.sender == chat::Sender::customer) {
            hub_.to_agents(posted->tenant,
                           frame_of(json{{"type", "new_message"},
                                         {"session_id", message.session_id},
                                         {"content", chat::preview_text(message.body)},
                                         {"message", chat::desk_message_json(message)}}),
                           only);
        } else {
            hub_.to_agents(posted->tenant, session_frame("message_update", message.session_id), only);
        }
    } else if (const auto* transfer = std::get_if<TransferRequested>(&event)) {
        hub_.to_agents(transfer->tenant, session_frame("new_session", transfer->session_id));
    } else if (const auto* accepted = std::get_if<SessionAccepted>(&event)) {
        hub_.to_agents(accepted->tenant, frame_of(json{{"type", "session_taken"},
                                                       {"session_id", accepted->session_id},
                                                       {"agent", accepted->agent_name}}));
    } else if (const auto* closed = std::get_if<SessionClosed>(&event)) {
        hub_.to_agents(closed->tenant, session_frame("message_update", closed->session_id));
    } else if (const auto* rated = std::get_if<SessionRated>(&event)) {
        hub_.to_agents(rated->tenant, session_frame("message_update", rated->session_id));
    } else if (const auto* typing = std::get_if<Typing>(&event)) {
        // Only the visitor's typing is passed on, so agents get no frame for typing on their own
        // side. The read events below follow the same rule.
        if (typing->party == chat::Party::visitor) {
            hub_.to_agents(typing->tenant, frame_of(json{{"type", "typing"},
                                                         {"session_id", typing->session_id},
                                                         {"typing", typing->typing}}));
        }
    } else if (const auto* read = std::get_if<Read>(&event)) {
        if (read->party == chat::Party::visitor) {
            hub_.to_agents(read->tenant, session_frame("read", read->session_id));
        }
    }
}

asio::awaitable<void> AgentChannel::serve(http::Upgrade upgrade) {
    const auto target = http::split_target(upgrade.request.target());
    const auto token = http::query_value(target.query, "token").value_or("");
    const auto workers = upgrade.workers;

    std::optional<auth::Caller> caller;
    // A wrong path segment or an empty token skips the lookup and leaves the caller empty, which
    // ends in the same 401 as a token that does not authenticate.
    if (http::upgrade_segment(target.path, agent_channel_prefix) == agent_channel_name && !token.empty()) {
        // The lookup runs on the workers, so it does not hold up the thread that serves the
        // connections. Capturing token by reference works because this coroutine's frame keeps it
        // until the await completes.
        auto lookup = on_workers(workers, [this, &token] { return accounts_.authenticate(token); });
        caller = co_await std::move(lookup);
    }
    // A caller who is signed in but not tenant staff gets 403; with no caller at all the answer is
    // 401.
    if (!caller || !staff(*caller)) {
        // Refused at the handshake: the page sees a failed connection, as with an expired sign-in.
        auto refusal = caller ? http::error_response(http::Status::forbidden, auth::forbidden_detail)
                              : http::error_response(http::Status::unauthorized, auth::signed_out_detail);
        // The version is set before keep_alive because Beast derives the Connection header from
        // it, and prepare_payload comes last to set the length of the finished body.
        refusal.version(upgrade.request.version());
        refusal.keep_alive(false);
        refusal.prepare_payload();
        boost::system::error_code ignored;
        // Write errors land in `ignored`, so a client that has already gone does not make the
        // coroutine throw; the shutdown treats them likewise.
        auto writing = boost::beast::http::async_write(upgrade.stream, refusal,
                                                       asio::redirect_error(asio::use_awaitable, ignored));
        co_await std::move(writing);
        upgrade.stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        co_return;
    }

    // The stream moves into the peer, so upgrade.stream must not be used from here on. Ownership
    // is shared because the frame handler below holds the peer too.
    auto peer = std::make_shared<WebSocketPeer>(std::move(upgrade.stream), limits_);
    // A weak pointer, so that the stop handler does not keep a finished connection alive; once the
    // peer is gone the handler does nothing.
    upgrade.on_stop([weak = std::weak_ptr<WebSocketPeer>(peer)] {
        if (const auto alive = weak.lock()) {
            alive->close(1001); // going away
        }
    });
    // Kept in a named local so that it lasts until the coroutine ends; a discarded result would be
    // destroyed at once, before the connection runs.
    const auto membership = hub_.join_agents(*caller->tenant_id, caller->user_id, peer);
    // Text other than a ping is ignored. The captured peer lives in the lambda object, not in the
    // frame of the coroutine it starts, so the lambda must outlive each call; it is moved into run
    // for that.
    auto on_frame = [peer](std::string text) -> asio::awaitable<void> {
        if (is_agent_ping(text)) {
            peer->send(pong_frame());
        }
        co_return;
    };
    auto serving = peer->run(std::move(upgrade.request), nullptr, std::move(on_frame));
    // Waiting here keeps the peer and the membership alive for as long as the connection runs.
    co_await std::move(serving);
}

} // namespace corvana::server::ws
