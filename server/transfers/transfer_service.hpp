// Transfer rules as the console manages and tries them, and the hand-over log. The verdict of a
// trial is the engine's own decision (chat::match_transfer_rules over the tenant's rules).
#pragma once

#include "auth/caller.hpp"
#include "chat/transfer_rules.hpp"
#include "clock.hpp"
#include "store/store.hpp"
#include "transfers/transfer_store.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace corvana::server::transfers {

inline constexpr const char* unknown_rule = "规则不存在";

class TransferRuleService {
  public:
    TransferRuleService(store::Store& store, Clock clock);

    // In evaluation order.
    std::vector<chat::TransferRule> all(const auth::Caller& caller);
    // Failure::invalid for a blank name, an unknown trigger type, a threshold outside 0..1, a priority
    // outside 0..9999 or keywords over their bounds; Failure::not_found (unknown_rule); deleting a
    // built-in rule: Failure::conflict.
    std::int64_t create(const auth::Caller& caller, RuleForm form);
    void rewrite(const auth::Caller& caller, std::int64_t id, RuleForm form);
    void remove(const auth::Caller& caller, std::int64_t id);

    // The rule that would hand this text over, if any.
    std::optional<chat::RuleHit> trial(const auth::Caller& caller, std::string_view text);

    std::vector<TransferLogEntry> logs(const auth::Caller& caller, int limit);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
};

} // namespace corvana::server::transfers
