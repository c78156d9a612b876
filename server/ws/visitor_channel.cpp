/*
 * Connects visitors' WebSocket connections to the conversation engine in both directions. serve
 * checks the session, joins the connection to the hub, queues the messages the visitor has not
 * read and then turns each incoming frame into an engine call, mostly on the worker pool. In the
 * other direction the engine's bus calls on_event, which makes JSON frames of events and sends
 * them through the hub to the session's connections. Direct answers, such as pong, errors and a
 * transfer that was not queued, go straight to the peer.
 */
#include "ws/visitor_channel.hpp"

#include "chat/message_json.hpp"
#include "domain_error.hpp"
#include "http/response.hpp"
#include "log.hpp"
#include "utf8.hpp"
#include "ws/channel_support.hpp"
#include "ws/incoming_frames.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::ws {

namespace {

namespace asio = boost::asio;
using nlohmann::json;

// Made once, outside any coroutine (GCC 12 does not keep a static local of a coroutine as one).
const Frame& pong_frame() {
    // One immutable frame is shared by all connections; queues hold it by shared pointer, so a
    // ping costs no new JSON.
    static const Frame pong = simple_frame("pong");
    return pong;
}

Frame error_frame(std::string_view detail) {
    return frame_of(json{{"type", "error"}, {"detail", detail}});
}

// Exactly 32 lowercase hexadecimal digits; uppercase digits do not match. serve tests this first,
// so a malformed id is refused without a lookup on the workers.
bool is_session_id(std::string_view id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

json message_frame(const chat::MessageRecord& message, bool echo) {
    auto frame = chat::message_json(message);
    frame["type"] = "message";
    // The member is added only when true; other message frames carry no echo at all.
    if (echo) {
        frame["echo"] = true;
    }
    return frame;
}

// The subscription is the last member, so the engine and hub references are set before the first
// event can arrive, and it is the first to be destroyed.
VisitorChannel::VisitorChannel(chat::ConversationEngine& engine, ChannelHub& hub, WebSocketLimits limits)
    : engine_(engine), hub_(hub), limits_(limits),
      subscription_(engine.bus().subscribe([this](const chat::Event& event) { on_event(event); })) {}

void VisitorChannel::on_event(const chat::Event& event) {
    using namespace chat::events;
    if (const auto* posted = std::get_if<MessagePosted>(&event)) {
        // A customer's message skips the connection that posted it: if connection 7 of 7 and 9
        // sent it, only 9 gets the echo. Messages from other senders pass 0, which leaves out
        // nobody.
        const bool own = posted->message.sender == chat::Sender::customer;
        hub_.to_session(posted->message.session_id, frame_of(message_frame(posted->message, own)),
                        own ? posted->origin : 0);
    } else if (const auto* typing = std::get_if<Typing>(&event)) {
        // The visitor's own typing and read events arrive on the same bus and are passed over
        // here, so they are not sent back to the visitor.
        if (typing->party == chat::Party::agent) {
            hub_.to_session(typing->session_id,
                            frame_of(json{{"type", "typing"}, {"typing", typing->typing}}));
        }
    } else if (const auto* read = std::get_if<Read>(&event)) {
        if (read->party == chat::Party::agent) {
            hub_.to_session(read->session_id, simple_frame("read"));
        }
    } else if (const auto* transfer = std::get_if<TransferRequested>(&event)) {
        hub_.to_session(transfer->session_id,
                        frame_of(json{{"type", "transfer_result"}, {"status", "waiting"}}));
    } else if (const auto* accepted = std::get_if<SessionAccepted>(&event)) {
        hub_.to_session(accepted->session_id,
                        frame_of(json{{"type", "agent_joined"}, {"agent", accepted->agent_name}}));
    } else if (const auto* closed = std::get_if<SessionClosed>(&event)) {
        hub_.to_session(closed->session_id, simple_frame("agent_ended"));
    } else if (const auto* rated = std::get_if<SessionRated>(&event)) {
        hub_.to_session(rated->session_id, simple_frame("rate_ok"));
    }
}

asio::awaitable<void> VisitorChannel::serve(http::Upgrade upgrade) {
    const auto target = upgrade.request.target();
    // Copied into a string of its own, because target is a view into the request, which is moved
    // into run later. The query string is cut off first.
    const std::string session_id(
        http::upgrade_segment(target.substr(0, target.find('?')), visitor_channel_prefix));
    const auto workers = upgrade.workers;
    auto peer = std::make_shared<WebSocketPeer>(std::move(upgrade.stream), limits_);
    // The callback holds the peer weakly, so being registered does not keep a finished connection
    // alive.
    upgrade.on_stop([weak = std::weak_ptr<WebSocketPeer>(peer)] {
        if (const auto alive = weak.lock()) {
            alive->close(1001); // going away
        }
    });

    std::optional<chat::SessionRecord> session;
    if (is_session_id(session_id)) {
        auto lookup = on_workers(workers, [this, &session_id] { return engine_.session(session_id); });
        session = co_await std::move(lookup);
    }
    // A WebSocket close code can be sent only after the handshake, so the refused connection is
    // accepted first and closed from on_open. Its frames go to a handler that does nothing.
    if (!session) {
        auto refusing = peer->run(
            std::move(upgrade.request), [peer] { peer->close(close_unknown_session); },
            [](std::string) -> asio::awaitable<void> { co_return; });
        co_await std::move(refusing);
        co_return;
    }

    const auto tenant = session->tenant_id;
    // Must stay a named local: its destructor takes the connection out of the hub when serve ends,
    // however it ends.
    const auto membership = hub_.join_session(session_id, peer);
    // After joining, so that nothing falls between: what the page missed while it was away (its
    // replay filter drops what it already shows).
    auto unread = on_workers(workers, [this, &session_id] { return engine_.unread_by_visitor(session_id); });
    for (const auto& message : co_await std::move(unread)) {
        // These frames are queued before run has done the handshake; the writer starts sending
        // them after it.
        peer->send(frame_of(message_frame(message, false)));
    }

    // session_id is captured by reference, which holds because serve stays suspended in run for as
    // long as frames are handled. The work lambdas below likewise refer to the frame and message
    // of this coroutine, so each must be awaited before it returns.
    auto on_frame = [this, peer, workers, tenant, &session_id](std::string text) -> asio::awaitable<void> {
        namespace frames = visitor_frames;
        const auto frame = read_visitor_frame(text);
        if (!frame) {
            co_return;
        }
        try {
            if (std::holds_alternative<frames::Ping>(*frame)) {
                peer->send(pong_frame());
            } else if (const auto* message = std::get_if<frames::Message>(&*frame)) {
                // The peer id passed here comes back as the origin of the posted event, which is
                // how on_event knows which connection to leave out.
                auto posting = on_workers(
                    workers, [&] { return engine_.visitor_message(session_id, message->body, peer->id()); });
                co_await std::move(posting);
            } else if (const auto* typing = std::get_if<frames::Typing>(&*frame)) {
                // Called directly on the strand, unlike the other engine calls in this handler, so
                // it must not block.
                engine_.typing(tenant, session_id, chat::Party::visitor, typing->typing);
            } else if (std::holds_alternative<frames::Read>(*frame)) {
                auto reading = on_workers(workers, [&] {
                    engine_.read(tenant, session_id, chat::Party::visitor);
                    return true;
                });
                co_await std::move(reading);
            } else if (std::holds_alternative<frames::Transfer>(*frame)) {
                auto transferring = on_workers(workers, [&] { return engine_.request_transfer(session_id); });
                const auto outcome = co_await std::move(transferring);
                // A queued transfer is not answered here: the waiting frame comes from on_event
                // and goes to every connection of the session. Any other outcome concerns only the
                // connection that asked.
                if (!outcome.queued) {
                    peer->send(frame_of(
                        json{{"type", "transfer_result"}, {"status", chat::to_string(outcome.status)}}));
                }
            } else if (const auto* rate = std::get_if<frames::Rate>(&*frame)) {
                // A star count out of range arrives as 0 and is passed on, so judging it is left
                // to the engine.
                auto rating = on_workers(workers, [&] {
                    engine_.rate(session_id, rate->stars, rate->note);
                    return true;
                });
                co_await std::move(rating);
            } else if (std::holds_alternative<frames::InvalidRating>(*frame)) {
                peer->send(error_frame("评分须为 1 到 5 星"));
            }
        } catch (const DomainError& refused) {
            peer->send(error_frame(refused.message()));
        } catch (const std::exception& failure) {
            log::error("visitor channel: " + std::string(failure.what()));
            peer->send(error_frame(http::default_detail(http::Status::internal_server_error)));
        }
    };
    auto serving = peer->run(std::move(upgrade.request), nullptr, std::move(on_frame));
    co_await std::move(serving);
}

} // namespace corvana::server::ws
