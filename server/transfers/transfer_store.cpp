/*
 * Reads and writes transfer_rules and reads transfer_logs, with the tenant in the condition of
 * each statement. Values are bound by position, so the SQL text and the numbers in the bind calls
 * have to change together. Changes report through their result whether a row was touched, and the
 * service turns that into an error.
 */
#include "transfers/transfer_store.hpp"

#include "store/text_list.hpp"

namespace corvana::server::transfers {

using store::Statement;

// Searches the tenant's full rule list, so a rule is read by the same loader the engine uses. The
// cost grows with the number of rules.
std::optional<chat::TransferRule> find_rule(Database& db, TenantId tenant, std::int64_t id) {
    for (auto& rule : chat::load_transfer_rules(db, tenant)) {
        if (rule.id == id) {
            return std::move(rule);
        }
    }
    return std::nullopt;
}

std::int64_t insert_rule(Database& db, TenantId tenant, const RuleForm& form, std::int64_t now) {
    // The built-in flag is a literal 0, so nine columns need only eight bound values and the
    // creation time is number 8. A rule inserted here can therefore be deleted later.
    Statement insert{db,
                     "INSERT INTO transfer_rules (tenant_id, name, rule_type, keywords, threshold, priority,"
                     " enabled, builtin, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?) RETURNING id"};
    insert.bind(1, tenant.value)
        .bind(2, form.name)
        .bind(3, form.rule_type)
        .bind(4, store::text_list_to_json(form.keywords))
        .bind(5, form.threshold)
        .bind(6, form.priority)
        .bind(7, form.enabled.value_or(true) ? 1 : 0)
        .bind(8, now);
    return insert.returned_id();
}

bool update_rule(Database& db, TenantId tenant, std::int64_t id, const RuleForm& form) {
    // A null for the sixth value makes COALESCE keep the stored flag. The built-in flag and
    // creation time are not in the list, so a rewrite leaves them as they were.
    Statement update{db, "UPDATE transfer_rules SET name = ?, rule_type = ?, keywords = ?, threshold = ?,"
                         " priority = ?, enabled = COALESCE(?, enabled) WHERE tenant_id = ? AND id = ?"};
    update.bind(1, form.name)
        .bind(2, form.rule_type)
        .bind(3, store::text_list_to_json(form.keywords))
        .bind(4, form.threshold)
        .bind(5, form.priority)
        .bind(7, tenant.value)
        .bind(8, id);
    if (form.enabled) {
        update.bind(6, *form.enabled ? 1 : 0);
    } else {
        update.bind_null(6);
    }
    update.run();
    return db.changes() > 0;
}

// The condition on builtin keeps built-in rules even if a caller skips the service's own test.
bool delete_rule(Database& db, TenantId tenant, std::int64_t id) {
    Statement remove{db, "DELETE FROM transfer_rules WHERE tenant_id = ? AND id = ? AND builtin = 0"};
    remove.bind(1, tenant.value).bind(2, id);
    remove.run();
    return db.changes() > 0;
}

std::vector<TransferLogEntry> recent_transfer_logs(Database& db, TenantId tenant, int limit) {
    Statement select{db, "SELECT id, created_at, session_id, trigger_type, trigger_detail, context_snapshot"
                         " FROM transfer_logs WHERE tenant_id = ? ORDER BY id DESC LIMIT ?"};
    select.bind(1, tenant.value).bind(2, limit);
    std::vector<TransferLogEntry> entries;
    while (select.step()) {
        // The entry is filled by position, so the selected columns must stay in the order of
        // TransferLogEntry's fields.
        entries.push_back({select.column_int(0), select.column_int(1), select.column_text(2),
                           select.column_text(3), select.column_text(4), select.column_text(5)});
    }
    return entries;
}

} // namespace corvana::server::transfers
