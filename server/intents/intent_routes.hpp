// Intents under /api/intents, for tenant administrators: categories and their samples, industry
// templates, training (a background task followed through /api/tasks/{id}), evaluation, and a test
// recognition. Writes are audited under "intents".
#pragma once

#include "auth/guarded_router.hpp"
#include "intents/intent_service.hpp"
#include "tasks/task_service.hpp"

namespace corvana::server::intents {

void add_intent_routes(auth::GuardedRouter& routes, IntentService& intents, tasks::TaskService& tasks);

} // namespace corvana::server::intents
