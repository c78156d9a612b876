// The SQL of the console's side of transfer rules and the hand-over log (the engine reads the rules
// with chat::load_transfer_rules and writes the log with chat::insert_transfer_log). Each function
// runs inside the caller's hold on the store.
#pragma once

#include "auth/caller.hpp"
#include "chat/transfer_rules.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::server::transfers {

using auth::TenantId;
using store::Database;

struct RuleForm {
    std::string name;
    std::string rule_type;
    std::vector<std::string> keywords;
    double threshold = 0.5;
    int priority = 100;
    std::optional<bool> enabled; // unchanged when not given; a new rule starts enabled
};

std::optional<chat::TransferRule> find_rule(Database& db, TenantId tenant, std::int64_t id);
std::int64_t insert_rule(Database& db, TenantId tenant, const RuleForm& form, std::int64_t now);
bool update_rule(Database& db, TenantId tenant, std::int64_t id, const RuleForm& form);
bool delete_rule(Database& db, TenantId tenant, std::int64_t id);

struct TransferLogEntry {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string session_id;
    std::string trigger_type;
    std::string trigger_detail;   // as stored: JSON text, or plain text
    std::string context_snapshot; // JSON text
};
// The newest `limit` entries, newest first.
std::vector<TransferLogEntry> recent_transfer_logs(Database& db, TenantId tenant, int limit);

} // namespace corvana::server::transfers
