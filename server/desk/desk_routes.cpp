/*
 * Each handler takes what it needs from the path, query or JSON body, calls one of the desk's
 * services, and shapes the result into JSON. The rules of the desk stay in the services: most
 * handlers pass the caller along, and the service applies the tenant and the agent to the request.
 * No handler catches anything, so a failure thrown by a service leaves the handler as it is. Small
 * builders turn the larger records into JSON, while the agent's list travels as ready-made text
 * with a tag so that an unchanged list need not be sent again.
 */
#include "desk/desk_routes.hpp"

#include "chat/message_json.hpp"
#include "clock.hpp"
#include "desk/list_json.hpp"
#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "tickets/transitions.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::desk {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;
namespace roles = auth::roles;

// The default is an explicit empty object because a default-constructed json is null: an action
// with nothing to report answers {} and clients can parse every such answer as an object.
http::Response ok(const json& body = json::object()) {
    return http::json_response(HttpStatus::ok, body);
}

json track_json(const chat::VisitorTrack& track) {
    return {{"landing_page", track.landing_page}, {"referer", track.referer},
            {"utm_source", track.utm_source},     {"utm_medium", track.utm_medium},
            {"utm_campaign", track.utm_campaign}, {"ip", track.client_address},
            {"user_agent", track.user_agent},     {"lang", track.lang}};
}

// The session part is the same row the agent's list shows. That row carries only the phone and
// language of the visitor's track, so the rest of the track goes beside it.
json history_json(const ConversationHistory& history) {
    // Starts as an array so that a conversation without messages gives [] and not null.
    json messages = json::array();
    for (const auto& message : history.messages) {
        messages.push_back(chat::desk_message_json(message));
    }
    // The array is moved into the answer, since a history may hold thousands of messages and a
    // copy would double them in memory.
    return {{"session", item_json(history.conversation)},
            {"messages", std::move(messages)},
            {"track", track_json(history.conversation.listed.session.track)}};
}

json profile_json(const CustomerProfile& profile) {
    json sessions = json::array();
    for (const auto& past : profile.sessions) {
        sessions.push_back({{"session_id", past.session_id},
                            {"summary", past.summary},
                            {"status", chat::to_string(past.status)},
                            {"created_at", iso_time(past.created_at)}});
    }
    // This local has the name of the tickets namespace. Before :: the compiler looks only for
    // namespaces, types and templates, so tickets::to_string below still reaches the namespace's
    // functions.
    json tickets = json::array();
    for (const auto& ticket : profile.tickets) {
        tickets.push_back({{"id", ticket.id},
                           {"title", ticket.title},
                           {"priority", tickets::to_string(ticket.priority)},
                           {"status", tickets::to_string(ticket.status)},
                           {"created_at", iso_time(ticket.created_at)}});
    }
    return {{"history_sessions", std::move(sessions)}, {"tickets", std::move(tickets)}};
}

} // namespace

// The handlers keep references to the services inside `desk` and run long after this function has
// returned, so `desk` must stay alive, at the same address, for as long as the routes can be
// called.
void add_desk_routes(auth::GuardedRouter& routes, DeskServices& desk) {
    const auto staff = roles::tenant_staff;
    const auto admin = roles::tenant_admin;
    auto& conversations = desk.conversations;
    auto& presence = desk.presence;
    auto& queue = desk.queue;
    auto& replies = desk.replies;
    auto& translation = desk.translation;

    // The workbench asks again every few seconds: the browser asks with the tag of the list it
    // holds, and the tag alone (no list built) tells whether that list is still the one to show.
    routes.get("/api/agent/sessions", staff,
               [&conversations](const RequestContext& request, const Caller& caller) {
                   // A first request holds no tag, so the extra lookup is skipped and the list is
                   // built at once.
                   if (request.request().count(http::Field::if_none_match) != 0) {
                       const auto tag = conversations.list_tag(caller);
                       if (http::none_match_names(request.request(), tag)) {
                           return http::not_modified(tag);
                       }
                   }
                   // The answer uses the tag that came with this list, not the one computed above:
                   // the queue may change between the two calls, and a tag from the earlier moment
                   // would be attached to a later list.
                   const auto list = conversations.list(caller);
                   // list_json returns finished text, so it bypasses ok(), which would take a json
                   // value and dump it.
                   return http::tagged_json_response(list_json(list.items), list.tag);
               });
    routes.get("/api/agent/sessions/{id}/history", staff,
               [&conversations](const RequestContext& request, const Caller& caller) {
                   // This GET changes state, because history() marks the conversation read:
                   // fetching it ahead of time would count as reading it.
                   return ok(history_json(conversations.history(caller, request.param("id"))));
               });
    routes.post("/api/agent/sessions/{id}/read", staff,
                [&conversations](const RequestContext& request, const Caller& caller) {
                    conversations.mark_read(caller, request.param("id"));
                    return ok(json::object());
                });

    routes.get("/api/agent/sessions/{id}/handover", staff,
               [&conversations](const RequestContext& request, const Caller& caller) {
                   const auto handover = conversations.handover(caller, request.param("id"));
                   return ok({{"summary", handover.summary}, {"prev_agent_name", handover.previous_agent}});
               });
    routes.get("/api/agent/sessions/{id}/customer-profile", staff,
               [&conversations](const RequestContext& request, const Caller& caller) {
                   return ok(profile_json(conversations.customer_profile(caller, request.param("id"))));
               });
    routes.post("/api/agent/message", staff,
                [&translation](const RequestContext& request, const Caller& caller) {
                    const auto body = request.json_object();
                    chat::MessageContent content;
                    content.content = http::string_field(body, "content");
                    content.media_type = http::text_or_empty(body, "media_type");
                    content.media_url = http::text_or_empty(body, "media_url");
                    content.file_name = http::text_or_empty(body, "file_name");
                    // The message goes through the translation service, which is constructed with
                    // the engine, and not straight to the engine. Only the id comes back to the
                    // desk.
                    const auto message =
                        translation.send(caller, http::string_field(body, "session_id"), std::move(content));
                    // The outer braces are the object and the inner ones a member. With one pair
                    // fewer, {"id", 7} would become the array ["id", 7].
                    return ok({{"id", message.id}});
                });

    routes.get("/api/agent/status", staff, [&presence](const RequestContext&, const Caller& caller) {
        const auto status = presence.status(caller);
        return ok({{"status", status.status}, {"active_sessions", status.active_sessions}});
    });
    routes.post("/api/agent/status", staff, [&presence](const RequestContext& request, const Caller& caller) {
        // The status is passed on unchecked because set_status refuses a value outside
        // agent_statuses.
        presence.set_status(caller, http::string_field(request.json_object(), "status"));
        return ok();
    });
    routes.get("/api/agent/skills", staff, [&presence](const RequestContext&, const Caller& caller) {
        return ok({{"skills", presence.skills(caller)}});
    });
    routes.post("/api/agent/skills", staff, [&presence](const RequestContext& request, const Caller& caller) {
        // The service tidies the list before keeping it, so a later GET can differ from what was
        // sent: " vip " and "vip" come back as one "vip".
        presence.set_skills(caller, http::string_list_field(request.json_object(), "skills"));
        return ok();
    });

    routes.post("/api/agent/queue/next", staff, [&queue](const RequestContext&, const Caller& caller) {
        // An empty queue is a normal answer and not an error: session_id is then "", which the
        // client must test before opening a conversation.
        return ok({{"session_id", queue.next_session(caller).value_or("")}});
    });
    routes.get("/api/agent/queue", staff, [&queue](const RequestContext&, const Caller& caller) {
        const auto figures = queue.figures(caller);
        // The map becomes an object keyed by channel code: two conversations waiting on wechat
        // alone give a total of 2 and a by_source of {"wechat": 2}. With nobody waiting, by_source
        // is {}.
        return ok({{"stats", {{"total", figures.total}, {"by_source", figures.by_source}}}});
    });
    routes.get("/api/agent/service-level", staff, [&queue](const RequestContext&, const Caller& caller) {
        const auto level = queue.service_level(caller);
        return ok({{"waiting_sessions", level.waiting_sessions},
                   {"online_agents", level.online_agents},
                   {"active_sessions", level.active_sessions},
                   {"avg_wait_seconds", level.average_wait_seconds},
                   {"alert", level.alert}});
    });
    // The one route here that asks for the administrator role, since it shows the status of
    // colleagues and not just the caller's own.
    routes.get("/api/agent/team-status", admin, [&presence](const RequestContext&, const Caller& caller) {
        json items = json::array();
        for (const auto& member : presence.team(caller)) {
            items.push_back({{"user_id", member.user.value},
                             {"nickname", member.nickname},
                             {"status", member.status},
                             {"active_sessions", member.active_sessions}});
        }
        return ok({{"items", std::move(items)}});
    });

    routes.post("/api/agent/suggest", staff, [&replies](const RequestContext& request, const Caller& caller) {
        return ok({{"items", replies.suggest(caller, http::text_or_empty(request.json_object(), "text"))}});
    });

    // The languages are the same for every caller, so the handler captures no service and ignores
    // both arguments; the role is still required.
    routes.get("/api/agent/translate/langs", staff, [](const RequestContext&, const Caller&) {
        json items = json::array();
        for (const auto& language : languages()) {
            items.push_back({{"code", language.code}, {"name", language.name}});
        }
        return ok({{"items", std::move(items)}});
    });
    routes.get("/api/agent/translate/status", staff,
               [&translation](const RequestContext& request, const Caller& caller) {
                   const auto session_id = request.query("session_id");
                   // A missing parameter and an empty one (?session_id=) are refused alike.
                   // Presence is tested first, because the value may be dereferenced only when
                   // there is one.
                   if (!session_id || session_id->empty()) {
                       throw DomainError(Failure::invalid, "缺少 session_id");
                   }
                   const auto setting = translation.setting(caller, *session_id);
                   return ok({{"enabled", setting.enabled}, {"lang", setting.lang}});
               });
    routes.post("/api/agent/translate/toggle", staff,
                [&translation](const RequestContext& request, const Caller& caller) {
                    const auto body = request.json_object();
                    translation.set_setting(caller, http::string_field(body, "session_id"),
                                            http::bool_field(body, "enabled"),
                                            http::text_or_empty(body, "lang"));
                    return ok();
                });
    // Translates a loose text that belongs to no conversation, so the caller is left unnamed and
    // matters only for the role the route requires.
    routes.post("/api/agent/translate", staff, [&translation](const RequestContext& request, const Caller&) {
        const auto body = request.json_object();
        return ok({{"translated", translation.translate(http::string_field(body, "text"),
                                                        http::string_field(body, "target"))}});
    });
}

} // namespace corvana::server::desk
