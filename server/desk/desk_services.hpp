// The agents' desk, one service per job. Built once for the server (services.cpp); desk_routes
// serves them. The quick replies and tickets it shows an agent come from their own domains' services.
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
#include "quickreplies/quick_reply_service.hpp"
#include "store/store.hpp"
#include "tickets/ticket_service.hpp"

namespace corvana::server::desk {

struct DeskServices {
    DeskServices(store::Store& store, chat::ConversationEngine& engine, chat::KnowledgeBase& knowledge,
                 quickreplies::QuickReplyService& quick_replies, tickets::TicketService& tickets,
                 const Clock& clock, const ConnectedAgents& connected, const DeskOptions& options)
        : presence(store, clock, connected, options), queue(store, clock, connected, options),
          conversations(store, engine, tickets, clock, options),
          replies(store, quick_replies, knowledge, options), translation(store, engine, options) {}

    PresenceService presence;
    QueueService queue;
    ConversationService conversations;
    ReplyService replies;
    TranslationService translation;
};

} // namespace corvana::server::desk
