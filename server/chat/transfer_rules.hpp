// Rules that hand a conversation from the bot to a human agent.
//
// Each rule scores a message from 0 to 1 by its trigger type, and fires when the score is above 0
// and reaches the rule's threshold. The enabled rules are tried in ascending priority (then by id);
// the first that fires decides. score_rule is both what the console's rule test shows and what the
// conversation engine decides with.
//
// How each type scores (keywords match case-insensitively, full-width as half-width):
// - negative_emotion: the message's negativity (judge_sentiment, see chat/sentiment.cpp), where each
//   of the rule's keywords counts as a strong negative cue (weight 1.5) — and is turned around by a
//   negation like any cue ("不生气"). One keyword alone scores 0.6, two 0.75. A rule without
//   keywords fires on the sentiment lexicon alone: one plain complaint scores 0.5. Negativity
//   approaches 1 without reaching it, so such a rule set to 1 never fires.
// - explicit_request, emergency_safety and any other type: the strength of the keyword match. A
//   keyword found scores specificity × placement:
//     specificity = min(1, extent / 3), extent counting a CJK character 1 and a Latin word 2, so
//     "人工" (2) is 0.67 and "转人工" or "real person" 1;
//     placement = b + (1 − b) × (keyword extent / message extent), ignoring spaces and punctuation:
//     1 when the keyword is the whole message, falling towards b as it is buried in a longer one.
//     b is 0.5, and 0.75 for emergency_safety: a safety keyword anywhere in a message counts.
//   Distinct keywords found add up as 1 − (1 − s1)(1 − s2)...; overlapping keywords count once, the
//   longest ("转人工" holds "人工"). So at 0.5: "人工" and "转人工" fire, and so does "转人工"
//   buried in a long message, while "人工智能是什么" (0.43) does not.
//   For explicit_request a keyword right after a refusal ("不用转人工", "don't need a human") counts
//   for nothing.
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

inline constexpr std::string_view rule_types[] = {"explicit_request", "negative_emotion", "emergency_safety"};

// "明确要求转人工" for explicit_request ...; "手动转人工" for manual; other types as they are.
std::string_view rule_type_label(std::string_view rule_type);

struct TransferRule {
    std::int64_t id = 0;
    std::string name;
    std::string rule_type;
    std::vector<std::string> keywords;
    double threshold = 0.5;
    int priority = 100;
    bool enabled = true;
    bool builtin = false;
};

struct RuleHit {
    std::int64_t rule_id = 0;
    std::string name;
    std::string rule_type;
    std::vector<std::string> keywords_hit;
    double score = 0;
};

// The score of one rule for a text, and the keywords that counted.
RuleHit score_rule(const TransferRule& rule, std::string_view text);

// Whether a scored rule fires at its threshold.
bool fires(const RuleHit& hit, double threshold);

// The first enabled rule, by priority, that fires for the text.
std::optional<RuleHit> match_transfer_rules(const std::vector<TransferRule>& rules, std::string_view text);

// The tenant's rules, in evaluation order (priority, then id).
std::vector<TransferRule> load_transfer_rules(store::Database& db, auth::TenantId tenant);

} // namespace corvana::server::chat
