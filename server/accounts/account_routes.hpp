// Sign-in and the caller's own account:
//   POST /api/login               {username, password} -> {token, role, nickname, company_status}
//   GET  /api/profile/me          -> the caller's profile
//   POST /api/profile/password    {old_password, new_password} -> {ok, token}
//
// company_status is the tenant's status for tenant users and null for platform users, who belong to
// no tenant (the administrator sign-in page only looks at it for tenant administrators).
#pragma once

#include "accounts/accounts.hpp"
#include "auth/guarded_router.hpp"

namespace corvana::server::accounts {

void add_account_routes(auth::GuardedRouter& routes, Accounts& accounts);

} // namespace corvana::server::accounts
