/*
 * Registers a route, for callers of any role, that reads the caller's profile from the accounts
 * and answers a summary as JSON. The accounts are captured by reference and must outlive the
 * router.
 */
#include "billing/usage_routes.hpp"

#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::billing {

void add_usage_routes(auth::GuardedRouter& routes, accounts::Accounts& accounts) {
    routes.get("/api/billing/usage", auth::roles::everyone,
               [&accounts](const http::RequestContext&, const auth::Caller& caller) {
                   const auto profile = accounts.profile(caller);
                   // The role comes from the caller, the other fields from the profile. Without a
                   // tenant, company_name is null and status is "enabled".
                   return http::json_response(
                       http::Status::ok,
                       {
                           {"role", auth::to_string(caller.role)},
                           {"nickname", profile.user.nickname},
                           {"username", profile.user.username},
                           {"company_name",
                            profile.tenant ? nlohmann::json(profile.tenant->name) : nlohmann::json(nullptr)},
                           {"status", profile.tenant ? profile.tenant->status : std::string("enabled")},
                       });
               });
}

} // namespace corvana::server::billing
