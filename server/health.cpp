/*
 * Answers the liveness check with a fixed JSON body, consulting no store or other service.
 */
#include "health.hpp"

#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server {

void add_health_routes(auth::GuardedRouter& routes) {
    routes.open(http::Verb::get, "/api/health", [](const http::RequestContext&) {
        return http::json_response(http::Status::ok, {{"status", "ok"}});
    });
}

} // namespace corvana::server
