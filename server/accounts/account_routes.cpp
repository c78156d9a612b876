/*
 * Connects the sign-in and own-account endpoints to Accounts. Each handler takes what it needs
 * from the request, makes one Accounts call and shapes the result as JSON, so the account rules
 * stay out of this layer. Sign-in is registered as open because its caller has no token yet; the
 * other handlers receive the Caller from the guarded router. The handlers hold Accounts by
 * reference, so it must outlive the routes.
 */
#include "accounts/account_routes.hpp"

#include "clock.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::accounts {

namespace {

using http::RequestContext;
using http::Status;
using nlohmann::json;

// An absent value becomes an explicit JSON null, so the key is still present in the reply.
json optional_json(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

// tenant_id comes from the user row, while both company fields depend on the loaded tenant; each
// is null when its source is absent.
json profile_json(const Profile& profile) {
    const auto& user = profile.user;
    return {
        {"id", user.id.value},
        {"username", user.username},
        {"nickname", user.nickname},
        {"role", auth::to_string(user.role)},
        {"role_name", auth::display_name(user.role)},
        {"tenant_id", user.tenant_id ? json(user.tenant_id->value) : json(nullptr)},
        {"company_name", profile.tenant ? json(profile.tenant->name) : json(nullptr)},
        {"company_status", profile.tenant ? json(profile.tenant->status) : json(nullptr)},
        {"created_at", iso_time(user.created_at)},
        {"last_login", user.last_login_at ? json(iso_time(*user.last_login_at)) : json(nullptr)},
    };
}

} // namespace

void add_account_routes(auth::GuardedRouter& routes, Accounts& accounts) {
    routes.open(http::Verb::post, "/api/login", [&accounts](const RequestContext& request) {
        const auto body = request.json_object();
        const auto username = http::string_field(body, "username");
        const auto password = http::string_field(body, "password");
        // The request path and client address go along with the credentials, so Accounts sees
        // where the attempt came from.
        const auto signed_in =
            accounts.sign_in(username, password, {.path = request.path(), .ip = request.client_address()});
        return http::json_response(Status::ok,
                                   {
                                       {"token", signed_in.token},
                                       {"role", auth::to_string(signed_in.caller.role)},
                                       {"nickname", signed_in.caller.nickname},
                                       {"username", signed_in.caller.username},
                                       {"company_status", optional_json(signed_in.company_status)},
                                   });
    });

    routes.get("/api/profile/me", auth::roles::everyone,
               [&accounts](const RequestContext&, const auth::Caller& caller) {
                   return http::json_response(Status::ok, profile_json(accounts.profile(caller)));
               });

    routes.post(
        "/api/profile/password", auth::roles::everyone,
        [&accounts](const RequestContext& request, const auth::Caller& caller) {
            const auto body = request.json_object();
            const auto old_password = http::string_field(body, "old_password");
            const auto new_password = http::string_field(body, "new_password");
            // The client goes on with the token returned here, since a password change revokes the
            // one it signed in with.
            const auto token = accounts.change_password(caller, old_password, new_password);
            return http::json_response(Status::ok, {{"ok", true}, {"token", token}});
        },
        audit::Audited{"auth"}.as(audit::Action::update).detail("修改密码"));
}

} // namespace corvana::server::accounts
