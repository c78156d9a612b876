#include "sms/sms_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::sms {

namespace {

using http::Status;

std::string open_session(const nlohmann::json& body, chat::ConversationEngine& engine) {
    auto session_id = http::string_field(body, "session_id");
    if (session_id.size() != 32 || !engine.session(session_id)) {
        throw DomainError(Failure::not_found, "会话不存在或已失效");
    }
    return session_id;
}

} // namespace

void add_sms_routes(auth::GuardedRouter& routes, PhoneVerification& verification,
                    chat::ConversationEngine& engine) {
    routes.open(http::Verb::post, "/api/sms/verify-code",
                [&verification, &engine](const http::RequestContext& request) {
                    const auto body = request.json_object();
                    const auto session_id = open_session(body, engine);
                    verification.send_code(session_id, http::string_field(body, "mobile"),
                                           request.client_address());
                    return http::json_response(Status::ok, {{"ok", true}});
                });

    routes.open(http::Verb::post, "/api/sms/verify-code/check",
                [&verification, &engine](const http::RequestContext& request) {
                    const auto body = request.json_object();
                    const auto session_id = open_session(body, engine);
                    const auto mobile = http::string_field(body, "mobile");
                    verification.check_code(session_id, mobile, http::string_field(body, "code"));
                    engine.verify_phone(session_id, mobile);
                    return http::json_response(Status::ok, {{"ok", true}});
                });
}

} // namespace corvana::server::sms
