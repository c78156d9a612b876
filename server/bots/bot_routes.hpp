// The console's bots: /api/bots.
#pragma once

#include "auth/guarded_router.hpp"
#include "bots/bot_service.hpp"

namespace corvana::server::bots {

void add_bot_routes(auth::GuardedRouter& routes, BotService& bots);

} // namespace corvana::server::bots
