// The JSON interface: every domain adds its routes here.
#pragma once

#include "http/router.hpp"
#include "http/upgrade.hpp"
#include "services.hpp"

namespace corvana::server {

// The routes keep a reference to `services`, which must outlive the router.
http::Router make_api_router(Services& services);

// The live channels reached by a WebSocket handshake; they too keep a reference to `services`.
http::UpgradeRoutes make_upgrade_routes(Services& services);

} // namespace corvana::server
