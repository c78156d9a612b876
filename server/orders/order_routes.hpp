// The order lookup for agents: GET /api/platform-configs/status lists the configured platforms;
// under /api/orders/<platform>/: POST query {order_no, phone, limit}, GET orders/<order_no>, GET
// orders/<order_no>/logistics, POST refunds {order_no, limit}. A platform that is not configured
// answers 404; a platform that fails, 502.
#pragma once

#include "auth/guarded_router.hpp"
#include "orders/order_platform.hpp"

namespace corvana::server::orders {

void add_order_routes(auth::GuardedRouter& routes, const OrderPlatforms& platforms);

} // namespace corvana::server::orders
