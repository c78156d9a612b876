// The JSON interface: every domain adds its routes here.
#pragma once

#include "http/router.hpp"
#include "services.hpp"

namespace corvana::server {

// The routes keep a reference to `services`, which must outlive the router.
http::Router make_api_router(Services& services);

} // namespace corvana::server
