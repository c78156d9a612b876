#include "routes.hpp"

#include "health.hpp"

namespace corvana::server {

http::Router make_api_router() {
    http::Router router;
    add_health_routes(router);
    return router;
}

} // namespace corvana::server
