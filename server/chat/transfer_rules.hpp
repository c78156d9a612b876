// Rules that hand a conversation from the bot to a human agent.
//
// A rule names a trigger type and keywords. Its score for a message grows with the keywords found
// in it (case does not matter): one keyword scores 0.5, two or more 1.0; for negative emotion,
// emphatic punctuation ("！！", "!!") adds 0.25. The rule fires when at least one keyword is found
// and the score reaches the rule's threshold, so a threshold of 1 asks for two keywords. The enabled
// rules are tried in ascending priority (then by id); the first that fires decides.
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

// The score of one rule for a text, and the keywords it found.
RuleHit score_rule(const TransferRule& rule, std::string_view text);

// The first enabled rule, by priority, that fires for the text.
std::optional<RuleHit> match_transfer_rules(const std::vector<TransferRule>& rules, std::string_view text);

// The tenant's rules, in evaluation order (priority, then id).
std::vector<TransferRule> load_transfer_rules(store::Database& db, auth::TenantId tenant);

} // namespace corvana::server::chat
