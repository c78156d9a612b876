/*
 * Registers a route, for callers of any role, that asks BillingService for the caller's usage and
 * answers it as JSON. The handler holds a reference to billing, which must outlive the router.
 */
#include "billing/billing_routes.hpp"

#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::billing {

void add_billing_routes(auth::GuardedRouter& routes, BillingService& billing) {
    routes.get("/api/billing/usage", auth::roles::everyone,
               [&billing](const http::RequestContext&, const auth::Caller& caller) {
                   const auto usage = billing.usage(caller);
                   // company_name is always present and is null without a tenant. Both branches
                   // are json because the conditional operator needs a common type.
                   return http::json_response(
                       http::Status::ok,
                       {
                           {"role", auth::to_string(usage.role)},
                           {"nickname", usage.nickname},
                           {"username", usage.username},
                           {"company_name", usage.company_name ? nlohmann::json(*usage.company_name)
                                                               : nlohmann::json(nullptr)},
                           {"status", usage.status},
                       });
               });
}

} // namespace corvana::server::billing
