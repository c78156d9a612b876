// The console's transfer rules, their trial and the hand-over log: /api/transfer-rules.
#pragma once

#include "auth/guarded_router.hpp"
#include "transfers/transfer_service.hpp"

namespace corvana::server::transfers {

void add_transfer_routes(auth::GuardedRouter& routes, TransferRuleService& rules);

} // namespace corvana::server::transfers
