// The HTTP side of a conversation: the visitor page starts or resumes one (POST /api/chat/session,
// open); the tenant's agents accept it, invite its visitor and close it, and administrators take it
// over (POST /api/agent/accept, /invite, /close, /takeover).
#pragma once

#include "auth/guarded_router.hpp"
#include "chat/engine.hpp"

namespace corvana::server::chat {

void add_chat_routes(auth::GuardedRouter& routes, ConversationEngine& engine);

} // namespace corvana::server::chat
