#include "chat/decision.hpp"

namespace corvana::server::chat {

Decision decide(const std::vector<TransferRule>& rules, const std::vector<const KnowledgeIndex*>& knowledge,
                std::string_view text, double threshold) {
    if (auto hit = match_transfer_rules(rules, text)) {
        return {Decision::Kind::transfer, std::move(hit), std::nullopt};
    }
    for (const auto* index : knowledge) {
        if (index == nullptr) {
            continue;
        }
        if (auto match = index->best(text, threshold)) {
            return {Decision::Kind::knowledge, std::nullopt, std::move(match)};
        }
    }
    return {};
}

} // namespace corvana::server::chat
