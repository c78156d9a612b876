/*
 * Applies the rules for transfer rules before the store's SQL runs. Forms pass through checked,
 * outside the store's hold, so a bad one is refused before a write begins. Each operation takes
 * the tenant from the caller, which makes another tenant's rule look like one that does not exist.
 */
#include "transfers/transfer_service.hpp"

#include "domain_error.hpp"
#include "form_rules.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <utility>

namespace corvana::server::transfers {

namespace {

constexpr std::size_t max_name_chars = 40;
constexpr std::size_t max_keywords = 200;
constexpr std::size_t max_keyword_chars = 32;
constexpr int max_priority = 9999;

// Takes the form by value and returns the cleaned copy; callers must store the result, since the
// name is trimmed and the keyword list replaced on the way.
RuleForm checked(RuleForm form) {
    form.name = std::string(trim(form.name));
    if (form.name.empty()) {
        throw DomainError(Failure::invalid, "规则名称不能为空");
    }
    check_length(form.name, max_name_chars, "规则名称");
    if (std::ranges::find(chat::rule_types, form.rule_type) == std::end(chat::rule_types)) {
        throw DomainError(Failure::invalid, "未知的触发类型");
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(form.threshold >= 0 && form.threshold <= 1)) {
        throw DomainError(Failure::invalid, "触发阈值应在 0 到 1 之间");
    }
    if (form.priority < 0 || form.priority > max_priority) {
        throw DomainError(Failure::invalid, "优先级应为 0 到 9999 的整数");
    }
    form.keywords = checked_text_list(form.keywords, max_keywords, max_keyword_chars, "关键词");
    return form;
}

void require_found(bool found) {
    if (!found) {
        throw DomainError(Failure::not_found, unknown_rule);
    }
}

} // namespace

TransferRuleService::TransferRuleService(store::Store& store, Clock clock)
    : store_(store), clock_(std::move(clock)) {}

std::vector<chat::TransferRule> TransferRuleService::all(const auth::Caller& caller) {
    return store_.read([&](store::Database& db) { return chat::load_transfer_rules(db, caller.tenant()); });
}

std::int64_t TransferRuleService::create(const auth::Caller& caller, RuleForm form) {
    const auto rule = checked(std::move(form));
    return store_.write([&](store::Database& db) { return insert_rule(db, caller.tenant(), rule, now()); });
}

void TransferRuleService::rewrite(const auth::Caller& caller, std::int64_t id, RuleForm form) {
    const auto rule = checked(std::move(form));
    // The update reports false when no row of this tenant has the id; nothing was changed then, so
    // throwing after the write is enough.
    require_found(
        store_.write([&](store::Database& db) { return update_rule(db, caller.tenant(), id, rule); }));
}

void TransferRuleService::remove(const auth::Caller& caller, std::int64_t id) {
    // Lookup, built-in test and deletion share one write, so they act on the same state. The
    // lookup is needed to tell a missing rule from a built-in one, as delete_rule returns false
    // for both.
    store_.write([&](store::Database& db) {
        const auto rule = find_rule(db, caller.tenant(), id);
        require_found(rule.has_value());
        if (rule->builtin) {
            throw DomainError(Failure::conflict, "内置规则不能删除，可以停用");
        }
        delete_rule(db, caller.tenant(), id);
    });
}

std::optional<chat::RuleHit> TransferRuleService::trial(const auth::Caller& caller, std::string_view text) {
    // Matching runs on a loaded copy, after the read has ended.
    return chat::match_transfer_rules(all(caller), text);
}

// The limit is passed on as given; the route has already bounded it.
std::vector<TransferLogEntry> TransferRuleService::logs(const auth::Caller& caller, int limit) {
    return store_.read([&](store::Database& db) { return recent_transfer_logs(db, caller.tenant(), limit); });
}

} // namespace corvana::server::transfers
