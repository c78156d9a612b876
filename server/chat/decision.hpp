// What the bot does with a visitor's text while it serves the conversation: the transfer rules
// first, then the knowledge (the indexes in the order given: a bot's own before the global), else
// the tenant's fallback answer.
#pragma once

#include "chat/knowledge_index.hpp"
#include "chat/transfer_rules.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

struct Decision {
    enum class Kind { transfer, knowledge, fallback };
    Kind kind = Kind::fallback;
    std::optional<RuleHit> rule;          // for transfer
    std::optional<KnowledgeMatch> answer; // for knowledge
};

Decision decide(const std::vector<TransferRule>& rules, const std::vector<const KnowledgeIndex*>& knowledge,
                std::string_view text, double threshold = default_match_threshold);

} // namespace corvana::server::chat
