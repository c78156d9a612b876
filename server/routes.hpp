// The JSON interface: every domain adds its routes here.
#pragma once

#include "auth/access_table.hpp"
#include "http/router.hpp"
#include "http/upgrade.hpp"
#include "services.hpp"

namespace corvana::server {

// The routes keep a reference to `services`, which must outlive the router. Every route is declared
// in `declared`, when given.
http::Router make_api_router(Services& services, auth::AccessTable* declared = nullptr);

// The live channels reached by a WebSocket handshake; they too keep a reference to `services`.
http::UpgradeRoutes make_upgrade_routes(Services& services);

} // namespace corvana::server
