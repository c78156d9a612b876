// Liveness check: GET /api/health, open to anyone.
#pragma once

#include "auth/guarded_router.hpp"

namespace corvana::server {

void add_health_routes(auth::GuardedRouter& routes);

} // namespace corvana::server
