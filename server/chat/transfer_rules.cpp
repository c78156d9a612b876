#include "chat/transfer_rules.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::server::chat {

namespace {

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

bool emphatic(std::string_view text) {
    return text.find("!!") != std::string_view::npos || text.find("！！") != std::string_view::npos ||
           text.find("!！") != std::string_view::npos || text.find("！!") != std::string_view::npos;
}

} // namespace

std::string_view rule_type_label(std::string_view rule_type) {
    if (rule_type == "explicit_request") {
        return "明确要求转人工";
    }
    if (rule_type == "negative_emotion") {
        return "负面情绪触发";
    }
    if (rule_type == "emergency_safety") {
        return "紧急安全场景";
    }
    if (rule_type == "manual") {
        return "手动转人工";
    }
    return rule_type;
}

RuleHit score_rule(const TransferRule& rule, std::string_view text) {
    RuleHit hit{rule.id, rule.name, rule.rule_type, {}, 0};
    const auto haystack = ascii_lower(text);
    for (const auto& keyword : rule.keywords) {
        if (!keyword.empty() && haystack.find(ascii_lower(keyword)) != std::string::npos &&
            std::find(hit.keywords_hit.begin(), hit.keywords_hit.end(), keyword) == hit.keywords_hit.end()) {
            hit.keywords_hit.push_back(keyword);
        }
    }
    if (hit.keywords_hit.empty()) {
        return hit;
    }
    hit.score = hit.keywords_hit.size() >= 2 ? 1.0 : 0.5;
    if (rule.rule_type == "negative_emotion" && emphatic(text)) {
        hit.score = std::min(1.0, hit.score + 0.25);
    }
    return hit;
}

std::optional<RuleHit> match_transfer_rules(const std::vector<TransferRule>& rules, std::string_view text) {
    std::vector<const TransferRule*> order;
    for (const auto& rule : rules) {
        if (rule.enabled) {
            order.push_back(&rule);
        }
    }
    std::stable_sort(order.begin(), order.end(), [](const TransferRule* a, const TransferRule* b) {
        return a->priority != b->priority ? a->priority < b->priority : a->id < b->id;
    });
    for (const auto* rule : order) {
        auto hit = score_rule(*rule, text);
        // A small tolerance: thresholds are edited in steps of 0.05 and stored as binary fractions.
        if (!hit.keywords_hit.empty() && hit.score + 1e-9 >= rule->threshold) {
            return hit;
        }
    }
    return std::nullopt;
}

std::vector<TransferRule> load_transfer_rules(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db, "SELECT id, name, rule_type, keywords, threshold, priority, enabled, builtin"
                                " FROM transfer_rules WHERE tenant_id = ? ORDER BY priority, id"};
    select.bind(1, tenant.value);
    std::vector<TransferRule> rules;
    while (select.step()) {
        TransferRule rule;
        rule.id = select.column_int(0);
        rule.name = select.column_text(1);
        rule.rule_type = select.column_text(2);
        const auto keywords = nlohmann::json::parse(select.column_text(3), nullptr, false);
        if (keywords.is_array()) {
            for (const auto& keyword : keywords) {
                if (keyword.is_string()) {
                    rule.keywords.push_back(keyword.get<std::string>());
                }
            }
        }
        rule.threshold = select.column_double(4);
        rule.priority = static_cast<int>(select.column_int(5));
        rule.enabled = select.column_int(6) != 0;
        rule.builtin = select.column_int(7) != 0;
        rules.push_back(std::move(rule));
    }
    return rules;
}

} // namespace corvana::server::chat
