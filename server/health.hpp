// Liveness check: GET /api/health.
#pragma once

#include "http/router.hpp"

namespace corvana::server {

void add_health_routes(http::Router& router);

} // namespace corvana::server
