// The agents' desk, one service per job. Built once for the server (services.cpp); desk_routes
// serves them.
#pragma once

#include "chat/engine.hpp"
#include "chat/knowledge_base.hpp"
#include "clock.hpp"
#include "desk/conversation_service.hpp"
#include "desk/desk_options.hpp"
#include "desk/presence_service.hpp"
#include "desk/queue_service.hpp"
#include "desk/reply_service.hpp"
#include "desk/translation_service.hpp"
#include "store/store.hpp"

namespace corvana::server::desk {

struct DeskServices {
    DeskServices(store::Store& store, chat::ConversationEngine& engine, chat::KnowledgeBase& knowledge,
                 const Clock& clock, const ConnectedAgents& connected, const DeskOptions& options)
        : presence(store, clock, connected, options), queue(store, clock, connected, options),
          conversations(store, engine, clock, options), replies(store, knowledge, options),
          translation(store, engine, options) {}

    PresenceService presence;
    QueueService queue;
    ConversationService conversations;
    ReplyService replies;
    TranslationService translation;
};

} // namespace corvana::server::desk
