// The JSON interface: every domain adds its routes here.
#pragma once

#include "http/router.hpp"

namespace corvana::server {

http::Router make_api_router();

} // namespace corvana::server
