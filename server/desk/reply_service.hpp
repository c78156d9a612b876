// The replies the desk offers an agent: counting a quick reply's use, and suggestions for what the agent is
// typing. Every call is scoped to the caller's tenant; methods block on the database: call them from a worker
// thread.
#pragma once

#include "auth/caller.hpp"
#include "chat/knowledge_base.hpp"
#include "desk/desk_options.hpp"
#include "desk/records.hpp"
#include "store/store.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

class ReplyService {
  public:
    ReplyService(store::Store& store, chat::KnowledgeBase& knowledge, const DeskOptions& options);

    // Counts one use; the reply's text. Failure::not_found for a reply that is not the tenant's or
    // disabled.
    std::string use_quick_reply(const auth::Caller& agent, std::int64_t id);

    // Replies for what the agent is typing: the tenant's quick replies, then its knowledge answers.
    std::vector<std::string> suggest(const auth::Caller& agent, std::string_view text);

  private:
    store::Store& store_;
    chat::KnowledgeBase& knowledge_;
    std::size_t suggestions_;
};

} // namespace corvana::server::desk
