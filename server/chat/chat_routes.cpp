/*
 * Binds the HTTP paths of a conversation to the engine: each handler reads fields from the JSON
 * body, makes one engine call and answers with JSON. The session path is open and has no caller,
 * so the company id comes from the body; the agent paths name a role and pass the caller on to the
 * engine. Errors are not caught here and leave the handler as exceptions.
 */
#include "chat/chat_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::chat {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;

// The default gives {} rather than null, for actions that have nothing to report.
http::Response ok(const json& body = json::object()) {
    return http::json_response(HttpStatus::ok, body);
}

// A whole number given as a JSON number or as text of digits (query values often arrive as text);
// nullopt when absent, null or empty text.
std::optional<std::int64_t> optional_id_field(const json& object, std::string_view name) {
    const auto it = object.find(name);
    // Empty text counts as absent, which also keeps it away from std::stoll further down, where it
    // would throw.
    if (it == object.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        // A float passes only when it is whole: 7.0 gives 7, while 7.5 becomes 7 in the cast,
        // differs and falls through to the throw.
        const auto value = it->get<double>();
        if (value == static_cast<double>(static_cast<std::int64_t>(value))) {
            return static_cast<std::int64_t>(value);
        }
    }
    if (it->is_string()) {
        const auto text = it->get<std::string>();
        // Eighteen digits fit in 64 bits, whose limit has nineteen, so std::stoll cannot overflow.
        // The digit test also refuses signs, spaces and decimals: "42" gives 42, "-42" throws.
        if (text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos) {
            return std::stoll(text);
        }
    }
    throw DomainError(Failure::invalid, "字段 " + std::string(name) + " 应为整数");
}

} // namespace

void add_chat_routes(auth::GuardedRouter& routes, ConversationEngine& engine) {
    // The handlers capture engine by reference, so it has to outlive the routes.
    routes.open(http::Verb::post, "/api/chat/session", [&engine](const RequestContext& request) {
        const auto body = request.json_object();
        StartRequest start;
        start.company_id = optional_id_field(body, "company_id");
        // company is read only when company_id is absent, null or empty; a malformed company_id
        // throws before the fallback is tried.
        if (!start.company_id) {
            start.company_id = optional_id_field(body, "company");
        }
        start.bot_id = optional_id_field(body, "bot_id");
        start.client_id = http::text_or_empty(body, "client_id");
        start.session_id = http::text_or_empty(body, "session_id");
        auto& track = start.track;
        track.customer_name = http::text_or_empty(body, "customer_name");
        track.customer_phone = http::text_or_empty(body, "customer_phone");
        track.lang = http::text_or_empty(body, "lang");
        track.source = http::text_or_empty(body, "source");
        track.landing_page = http::text_or_empty(body, "landing_page");
        track.referer = http::text_or_empty(body, "referer");
        track.utm_source = http::text_or_empty(body, "utm_source");
        track.utm_medium = http::text_or_empty(body, "utm_medium");
        track.utm_campaign = http::text_or_empty(body, "utm_campaign");
        track.user_agent = http::text_or_empty(body, "user_agent");
        // Taken from the request itself, whereas the rest of the track is what the page sent in
        // the body.
        track.client_address = std::string(request.client_address());

        const auto answer = engine.start(start);
        return ok({{"session_id", answer.session_id},
                   {"status", to_string(answer.status)},
                   {"quick_questions", answer.quick_questions},
                   {"reused", answer.reused},
                   {"welcome", answer.welcome}});
    });

    const auto staff = auth::roles::tenant_staff;
    routes.post("/api/agent/accept", staff, [&engine](const RequestContext& request, const Caller& caller) {
        engine.accept(http::string_field(request.json_object(), "session_id"), caller);
        return ok();
    });
    // Asks for tenant_admin where the other three agent paths ask for tenant_staff.
    routes.post("/api/agent/takeover", auth::roles::tenant_admin,
                [&engine](const RequestContext& request, const Caller& caller) {
                    engine.take_over(http::string_field(request.json_object(), "session_id"), caller);
                    return ok();
                });
    routes.post("/api/agent/invite", staff, [&engine](const RequestContext& request, const Caller& caller) {
        const auto body = request.json_object();
        const auto message = engine.invite(http::string_field(body, "session_id"), caller,
                                           http::string_field(body, "content"));
        return ok({{"id", message.id}});
    });
    routes.post("/api/agent/close", staff, [&engine](const RequestContext& request, const Caller& caller) {
        const auto body = request.json_object();
        engine.close(http::string_field(body, "session_id"), caller, http::text_or_empty(body, "summary"));
        return ok();
    });
}

} // namespace corvana::server::chat
