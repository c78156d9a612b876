// The visitor page's HTTP side of a conversation: POST /api/chat/session starts or resumes one.
#pragma once

#include "auth/guarded_router.hpp"
#include "chat/engine.hpp"

namespace corvana::server::chat {

void add_chat_routes(auth::GuardedRouter& routes, ConversationEngine& engine);

} // namespace corvana::server::chat
