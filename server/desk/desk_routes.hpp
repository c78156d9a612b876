// The workbench's HTTP interface under /api/agent/: the conversation list and history, accept,
// take over, invite, close and message, presence and skills, the queue and its figures, reply
// suggestions and live translation. Agents and administrators of a tenant; taking over and the
// team's status are for administrators.
#pragma once

#include "auth/guarded_router.hpp"
#include "chat/engine.hpp"
#include "desk/desk_services.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace corvana::server::desk {

// The workbench's quick replies: {category: [{id, title, content}]}, in the groups' order. The
// quick replies' routes serve it at their path.
nlohmann::ordered_json quick_replies_json(const std::vector<QuickReplyGroup>& groups);

void add_desk_routes(auth::GuardedRouter& routes, DeskServices& desk, chat::ConversationEngine& engine);

} // namespace corvana::server::desk
