// The console's knowledge entries: /api/admin/knowledge.
#pragma once

#include "auth/guarded_router.hpp"
#include "clock.hpp"
#include "store/store.hpp"

namespace corvana::server::knowledge {

void add_knowledge_routes(auth::GuardedRouter& routes, store::Store& store, Clock clock);

} // namespace corvana::server::knowledge
