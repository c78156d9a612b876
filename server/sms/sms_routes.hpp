// POST /api/sms/verify-code {session_id, mobile} sends a code; POST /api/sms/verify-code/check
// {session_id, mobile, code} checks it and records the number as the visitor's, proven. The session
// id admits the visitor, as on the visitor channel.
#pragma once

#include "auth/guarded_router.hpp"
#include "sms/verification.hpp"

namespace corvana::server::sms {

void add_sms_routes(auth::GuardedRouter& routes, PhoneVerification& verification);

} // namespace corvana::server::sms
