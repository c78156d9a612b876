/*
 * Reads, replaces and deletes single rows of tenant_settings through bound parameters. No function
 * here opens a transaction, so several changes are atomic together only within the caller's.
 */
#include "tenancy/tenant_settings.hpp"

namespace corvana::server::tenancy {

std::optional<std::string> find_setting(store::Database& db, auth::TenantId tenant, std::string_view key) {
    store::Statement select{db, "SELECT value FROM tenant_settings WHERE tenant_id = ? AND key = ?"};
    select.bind(1, tenant.value).bind(2, key);
    // No row gives nullopt, which differs from a stored empty text.
    return select.step() ? std::optional(select.column_text(0)) : std::nullopt;
}

// Inserts or overwrites in one statement, so callers need not look first; updated_at moves with
// the value.
void put_setting(store::Database& db, auth::TenantId tenant, std::string_view key, std::string_view value,
                 std::int64_t now) {
    store::Statement upsert{
        db, "INSERT INTO tenant_settings (tenant_id, key, value, updated_at) VALUES (?, ?, ?, ?)"
            " ON CONFLICT (tenant_id, key) DO UPDATE SET value = excluded.value,"
            " updated_at = excluded.updated_at"};
    upsert.bind(1, tenant.value).bind(2, key).bind(3, value).bind(4, now);
    upsert.run();
}

void remove_setting(store::Database& db, auth::TenantId tenant, std::string_view key) {
    store::Statement remove{db, "DELETE FROM tenant_settings WHERE tenant_id = ? AND key = ?"};
    remove.bind(1, tenant.value).bind(2, key);
    // Without a matching row this deletes nothing.
    remove.run();
}

} // namespace corvana::server::tenancy
