#include "routes.hpp"

#include "accounts/account_routes.hpp"
#include "auth/guarded_router.hpp"
#include "billing/usage_routes.hpp"
#include "health.hpp"

namespace corvana::server {

http::Router make_api_router(Services& services) {
    http::Router router;
    add_health_routes(router);
    auth::GuardedRouter routes{router, [&accounts = services.accounts](std::string_view token) {
                                   return accounts.authenticate(token);
                               }};
    accounts::add_account_routes(routes, services.accounts);
    billing::add_usage_routes(routes, services.accounts);
    return router;
}

} // namespace corvana::server
