// The console's settings page (/api/admin/settings, /api/admin/sensitive) and the site widget's own
// reading of its tenant's widget settings (/api/widget/settings, open to every page).
#pragma once

#include "auth/guarded_router.hpp"
#include "chat/engine.hpp"
#include "moderation/sensitive_service.hpp"
#include "store/store.hpp"

namespace corvana::server::tenancy {

void add_settings_routes(auth::GuardedRouter& routes, store::Store& store, Clock clock,
                         moderation::SensitiveWordService& words, chat::ConversationEngine& chat);

} // namespace corvana::server::tenancy
