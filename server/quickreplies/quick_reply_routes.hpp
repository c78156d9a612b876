// The tenant's quick replies under /api/agent/quick-replies: the workbench reads the enabled ones
// grouped by category (GET); the console manages them all (GET ?all=1, POST, PUT /{id}, DELETE
// /{id}, POST /seed-default). Reading is for the tenant's staff, changing for its administrators.
#pragma once

#include "auth/guarded_router.hpp"
#include "quickreplies/quick_reply_service.hpp"

namespace corvana::server::quickreplies {

void add_quick_reply_routes(auth::GuardedRouter& routes, QuickReplyService& replies);

} // namespace corvana::server::quickreplies
