/*
 * Loads a tenant's transfer rules and finds the one, if any, that a message sets off.
 * match_transfer_rules() takes the enabled rules in priority order, has score_rule() rate the
 * message between 0 and 1, and stops at the first score that fires() accepts against the rule's
 * threshold. Emotion rules are rated by the sentiment judgement, the others by how specific and
 * how prominent their keywords are in the text.
 */
#include "chat/transfer_rules.hpp"

#include "chat/phrase_scanner.hpp"
#include "chat/sentiment.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::server::chat {

namespace {

// Words that, shortly before a requested keyword, turn the request down: "不用转人工", "don't need a
// human".
const std::vector<Phrase>& refusals() {
    static const std::vector<Phrase> phrases = [] {
        std::vector<Phrase> list;
        for (const auto* text : {"不", "不用", "不要", "不需要", "无需", "不必", "没必要", "用不着", "别",
                                 "没", "no", "not", "never", "don't", "dont", "doesn't", "without"}) {
            list.push_back({text, PhraseRole::negator, 0});
        }
        return list;
    }();
    return phrases;
}

constexpr double specific_extent = 3;
// The placement a keyword keeps however long the text around it is; safety rules keep more, so a
// long message dilutes them less.
constexpr double buried_placement = 0.5;
constexpr double buried_safety_placement = 0.75;

RuleHit keyword_strength(const TransferRule& rule, std::string_view text) {
    const bool request = rule.rule_type == "explicit_request";
    std::string key = request ? "request" : "keywords";
    for (const auto& keyword : rule.keywords) {
        // The separator keeps {"ab", "c"} and {"a", "bc"} apart. The prefix does the same for a
        // request rule and another rule with equal keywords, whose scanners differ by the
        // refusals.
        key += '\x1f' + keyword;
    }
    const auto shared = remembered_scanner(key, [&] {
        std::vector<Phrase> phrases;
        for (const auto& keyword : rule.keywords) {
            phrases.push_back({keyword, PhraseRole::cue, 0});
        }
        if (request) {
            // Refusals go after the keywords, so that a cue's phrase index is also its index in
            // rule.keywords.
            phrases.insert(phrases.end(), refusals().begin(), refusals().end());
        }
        return phrases;
    });
    const auto& scanner = *shared;
    const auto scanned = scanner.scan(text);
    const double floor = rule.rule_type == "emergency_safety" ? buried_safety_placement : buried_placement;

    RuleHit hit{rule.id, rule.name, rule.rule_type, {}, 0};
    double missed = 1;
    for (const auto& cue : scanned.cues) {
        const auto& keyword = rule.keywords[cue.phrase];
        // A repeated keyword counts once. A refused one is not recorded, so a later occurrence
        // without a refusal still counts.
        if ((request && cue.negated_by) ||
            std::find(hit.keywords_hit.begin(), hit.keywords_hit.end(), keyword) != hit.keywords_hit.end()) {
            continue;
        }
        const auto extent = static_cast<double>(scanner.extent(cue.phrase));
        const double specificity = std::min(1.0, extent / specific_extent);
        const double share = std::min(1.0, extent / static_cast<double>(scanned.extent));
        // Hits combine like independent chances. A keyword of extent 3 in a text of extent 12 has
        // share 0.25 and strength 0.5 + 0.5 × 0.25 = 0.625; a second such keyword leaves 0.375 ×
        // 0.375 missed, a score of about 0.86.
        missed *= 1 - specificity * (floor + (1 - floor) * share);
        hit.keywords_hit.push_back(keyword);
    }
    hit.score = 1 - missed;
    return hit;
}

// The built-in lexicon counts too, so a rule can score with keywords_hit empty. One plain keyword
// alone gives 1.5 / 2.5 = 0.6.
RuleHit emotion_strength(const TransferRule& rule, std::string_view text) {
    const auto sentiment = judge_sentiment(text, rule.keywords);
    RuleHit hit{rule.id, rule.name, rule.rule_type, {}, sentiment.negativity};
    for (const auto& keyword : rule.keywords) {
        if (std::find(sentiment.cues.begin(), sentiment.cues.end(), keyword) != sentiment.cues.end() &&
            std::find(hit.keywords_hit.begin(), hit.keywords_hit.end(), keyword) == hit.keywords_hit.end()) {
            hit.keywords_hit.push_back(keyword);
        }
    }
    return hit;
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
    // An unknown type comes back as the caller's own view, valid only as long as the text behind
    // it.
    return rule_type;
}

RuleHit score_rule(const TransferRule& rule, std::string_view text) {
    return rule.rule_type == "negative_emotion" ? emotion_strength(rule, text) : keyword_strength(rule, text);
}

bool fires(const RuleHit& hit, double threshold) {
    // A small tolerance: thresholds are edited in steps of 0.05 and stored as binary fractions.
    return hit.score > 0 && hit.score + 1e-9 >= threshold;
}

std::optional<RuleHit> match_transfer_rules(const std::vector<TransferRule>& rules, std::string_view text) {
    std::vector<const TransferRule*> order;
    for (const auto& rule : rules) {
        if (rule.enabled) {
            order.push_back(&rule);
        }
    }
    // The lowest priority number goes first and ties go to the lower id, so the result does not
    // depend on the order of the rules passed in.
    std::stable_sort(order.begin(), order.end(), [](const TransferRule* a, const TransferRule* b) {
        return a->priority != b->priority ? a->priority < b->priority : a->id < b->id;
    });
    for (const auto* rule : order) {
        auto hit = score_rule(*rule, text);
        if (fires(hit, rule->threshold)) {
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
        // With exceptions off, malformed JSON yields a value that is not an array: the rule still
        // loads, but without keywords, so only an emotion rule could then fire.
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
