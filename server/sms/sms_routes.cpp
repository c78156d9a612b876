/*
 * Turns two POST requests into calls on PhoneVerification, one to request a code and one to hand
 * it back. The handlers keep no state and judge nothing beyond reading the body's fields. A
 * refusal leaves the verification as an exception, so the ok reply is built only after the call
 * has returned normally.
 */
#include "sms/sms_routes.hpp"

#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::sms {

// The handlers capture verification by reference, so it must outlive the routes registered here.
void add_sms_routes(auth::GuardedRouter& routes, PhoneVerification& verification) {
    routes.open(http::Verb::post, "/api/sms/verify-code",
                [&verification](const http::RequestContext& request) {
                    const auto body = request.json_object();
                    const auto session_id = http::string_field(body, "session_id");
                    const auto mobile = http::string_field(body, "mobile");
                    // The client address counts toward the hourly limit per address.
                    verification.send_code(session_id, mobile, request.client_address());
                    return http::json_response(http::Status::ok, {{"ok", true}});
                });

    routes.open(http::Verb::post, "/api/sms/verify-code/check",
                [&verification](const http::RequestContext& request) {
                    const auto body = request.json_object();
                    const auto session_id = http::string_field(body, "session_id");
                    const auto mobile = http::string_field(body, "mobile");
                    const auto code = http::string_field(body, "code");
                    verification.check_code(session_id, mobile, code);
                    return http::json_response(http::Status::ok, {{"ok", true}});
                });
}

} // namespace corvana::server::sms
