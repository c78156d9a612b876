// A flow's timed triggers under /api/flows: the list and a new one per flow (GET, POST
// /{id}/schedules), and per trigger PUT and DELETE /schedules/{id} and a run at once (POST
// /schedules/{id}/test). For the tenant's administrators.
#pragma once

#include "auth/guarded_router.hpp"
#include "triggers/trigger_service.hpp"

namespace corvana::server::triggers {

void add_trigger_routes(auth::GuardedRouter& routes, TriggerService& triggers);

} // namespace corvana::server::triggers
