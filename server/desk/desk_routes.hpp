// The workbench's HTTP interface under /api/agent/, besides the conversation's own actions (chat's
// routes): the conversation list, history, hand-over note and customer profile, the agent's
// message, presence and skills, the queue and its figures, reply suggestions
// and live translation. Agents and administrators of a tenant; the team's status is for
// administrators.
#pragma once

#include "auth/guarded_router.hpp"
#include "desk/desk_services.hpp"

namespace corvana::server::desk {

void add_desk_routes(auth::GuardedRouter& routes, DeskServices& desk);

} // namespace corvana::server::desk
