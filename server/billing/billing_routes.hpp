// GET /api/billing/usage: the caller's service summary. The administrator sign-in page reads role,
// nickname, username and status from it; plan, quota and usage figures join it with the plans.
#pragma once

#include "auth/guarded_router.hpp"
#include "billing/billing_service.hpp"

namespace corvana::server::billing {

void add_billing_routes(auth::GuardedRouter& routes, BillingService& billing);

} // namespace corvana::server::billing
