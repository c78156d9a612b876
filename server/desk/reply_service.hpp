// Replies the desk suggests for what an agent is typing: the tenant's quick replies, then its knowledge
// answers. Every call is scoped to the caller's tenant; methods block on the database: call them from a
// worker thread.
#pragma once

#include "auth/caller.hpp"
#include "chat/knowledge_base.hpp"
#include "desk/desk_options.hpp"
#include "quickreplies/quick_reply_service.hpp"
#include "store/store.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

class ReplyService {
  public:
    ReplyService(store::Store& store, quickreplies::QuickReplyService& quick_replies,
                 chat::KnowledgeBase& knowledge, const DeskOptions& options);

    // Replies for what the agent is typing: the tenant's quick replies, then its knowledge answers.
    std::vector<std::string> suggest(const auth::Caller& agent, std::string_view text);

  private:
    store::Store& store_;
    quickreplies::QuickReplyService& quick_replies_;
    chat::KnowledgeBase& knowledge_;
    std::size_t suggestions_;
};

} // namespace corvana::server::desk
