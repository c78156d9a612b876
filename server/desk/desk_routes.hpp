// The workbench's HTTP interface under /api/agent/: the conversation list and history, accept,
// take over, invite, close and message, presence and skills, the queue and its figures, reply
// suggestions and live translation. Agents and administrators of a tenant; taking over and the
// team's status are for administrators.
#pragma once

#include "auth/guarded_router.hpp"
#include "chat/engine.hpp"
#include "desk/desk_services.hpp"

namespace corvana::server::desk {

void add_desk_routes(auth::GuardedRouter& routes, DeskServices& desk, chat::ConversationEngine& engine);

} // namespace corvana::server::desk
