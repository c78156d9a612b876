// The agents' desk: what the workbench asks of the server besides the conversation itself — reply
// suggestions and live translation.
//
// Answers are the JSON the workbench reads. Every call is scoped to the caller's tenant; a session
// of another tenant is unknown (Failure::not_found). Methods block on the database: call them from a
// worker thread.
#pragma once

#include "auth/caller.hpp"
#include "chat/engine.hpp"
#include "chat/knowledge_base.hpp"
#include "clock.hpp"
#include "desk/desk_options.hpp"
#include "desk/translation.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

class AgentDesk {
  public:
    AgentDesk(store::Store& store, chat::ConversationEngine& engine, chat::KnowledgeBase& knowledge,
              Clock clock, ConnectedAgents connected, DeskOptions options = {});

    // The enabled quick replies grouped by category, categories in the order of their first reply.
    nlohmann::ordered_json quick_replies(const auth::Caller& agent);
    // Counts one use; the reply's text. Failure::not_found for a reply that is not the tenant's or disabled.
    std::string use_quick_reply(const auth::Caller& agent, std::int64_t id);

    // Replies for what the agent is typing: the tenant's quick replies, then its knowledge answers.
    std::vector<std::string> suggest(const auth::Caller& agent, std::string_view text);

    nlohmann::json translation(const auth::Caller& agent, std::string_view session_id);
    void set_translation(const auth::Caller& agent, std::string_view session_id, bool enabled,
                         std::string_view lang);
    // Failure::unavailable without a provider, Failure::upstream_failed when it fails.
    std::string translate(std::string_view text, std::string_view target);

    // The agent's message; while translation is on for the conversation, the visitor gets it in the
    // visitor's language and the agent's wording is kept beside it.
    chat::MessageRecord send(const auth::Caller& agent, std::string_view session_id,
                             chat::MessageContent body);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    chat::ConversationEngine& engine_;
    chat::KnowledgeBase& knowledge_;
    Clock clock_;
    ConnectedAgents connected_;
    DeskOptions options_;
};

} // namespace corvana::server::desk
