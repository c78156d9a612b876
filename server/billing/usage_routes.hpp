// GET /api/billing/usage: the caller's service summary. The administrator sign-in page reads role,
// nickname, username and status from it; plan, quota and usage figures join it with the plans.
// status is the tenant's status, and "enabled" for platform users, whose service never lapses.
#pragma once

#include "accounts/accounts.hpp"
#include "auth/guarded_router.hpp"

namespace corvana::server::billing {

void add_usage_routes(auth::GuardedRouter& routes, accounts::Accounts& accounts);

} // namespace corvana::server::billing
