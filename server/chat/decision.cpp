/*
 * Picks who answers one visitor message by running a fixed chain of checks, where the first that
 * applies returns. The code only reads what its input points to; the caller carries out the
 * outcome. A null pointer in the input skips the check it belongs to, and a bot is chosen only
 * once no earlier step has taken the message.
 */
#include "chat/decision.hpp"

#include <algorithm>

namespace corvana::server::chat {

namespace {

// The bot the page named when the tenant has it active, else the routing's choice.
std::optional<std::int64_t> answering_bot(const PipelineInput& input) {
    if (input.bots == nullptr) {
        return std::nullopt;
    }
    if (input.named_bot) {
        const auto named = std::ranges::find(*input.bots, *input.named_bot, &BotRoute::id);
        if (named != input.bots->end() && named->active) {
            return named->id;
        }
    }
    const auto routed = route_bot(*input.bots, input.channel, input.text);
    return routed ? std::optional(routed->bot_id) : std::nullopt;
}

} // namespace

Decision decide(const PipelineInput& input, const KnowledgeLookup& knowledge) {
    Decision decision;
    // The scan comes before the status check, so text meant for a human is scanned too, and the
    // flagged words stay in the decision whichever step returns later.
    if (input.sensitive != nullptr && !input.text.empty()) {
        decision.sensitive = input.sensitive->scan(input.text);
        if (decision.sensitive.blocks()) {
            decision.kind = Decision::Kind::blocked;
            return decision;
        }
    }
    if (!input.bot_serves) {
        decision.kind = Decision::Kind::human;
        return decision;
    }
    if (!input.ai_enabled) {
        decision.kind = Decision::Kind::ai_disabled;
        return decision;
    }
    if (input.text.empty()) {
        decision.kind = Decision::Kind::fallback;
        return decision;
    }
    if (input.rules != nullptr) {
        if (auto hit = match_transfer_rules(*input.rules, input.text)) {
            decision.kind = Decision::Kind::transfer;
            decision.rule = std::move(hit);
            return decision;
        }
    }
    if (input.flow != nullptr && input.flow->answers) {
        decision.kind = Decision::Kind::flow;
        return decision;
    }
    decision.bot = answering_bot(input);
    // A null index or no match falls through to the model, with `decision.bot` still set for it.
    if (const auto* index = knowledge(decision.bot)) {
        if (auto match = index->best(input.text, input.threshold)) {
            decision.kind = Decision::Kind::knowledge;
            decision.answer = std::move(match);
            return decision;
        }
    }
    decision.kind = Decision::Kind::model;
    return decision;
}

} // namespace corvana::server::chat
