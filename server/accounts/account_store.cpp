/*
 * Runs the SQL for tenants, users and sign-in tokens, with one prepared statement per call. Values
 * are bound as parameters, and rows are turned into records by column position, so each SELECT
 * list must keep the order its reader expects. The current time comes in as an argument, which
 * lets a caller use the same instant for several calls. Tokens are stored and looked up by digest.
 */
#include "accounts/account_store.hpp"

#include <stdexcept>

namespace corvana::server::accounts {

using store::Statement;

namespace {

// Text that names no known role throws instead of falling back to a default, so a damaged row
// can't grant some other role.
Role role_column(const Statement& row, int index) {
    const auto text = row.column_text(index);
    const auto role = auth::role_from_string(text);
    if (!role) {
        throw std::runtime_error("unknown role in the database: " + text);
    }
    return *role;
}

std::optional<TenantId> tenant_column(const Statement& row, int index) {
    const auto id = row.column_optional_int(index);
    return id ? std::optional(TenantId{*id}) : std::nullopt;
}

// Counterpart of tenant_column: no tenant is written as NULL and read back as nullopt.
std::optional<std::int64_t> tenant_param(const std::optional<TenantId>& tenant) {
    return tenant ? std::optional(tenant->value) : std::nullopt;
}

// user_from reads these by index, 0 for id up to 8 for active; a change in the order here must be
// made there too.
constexpr std::string_view user_columns =
    "id, tenant_id, username, password_hash, role, nickname, created_at, last_login_at, active";

UserRecord user_from(const Statement& row) {
    return UserRecord{UserId{row.column_int(0)}, tenant_column(row, 1),      row.column_text(2),
                      row.column_text(3),        role_column(row, 4),        row.column_text(5),
                      row.column_int(6),         row.column_optional_int(7), row.column_int(8) != 0};
}

// Steps the statement to its end; no rows give an empty set.
std::set<std::int64_t> ids_of(Statement& select) {
    std::set<std::int64_t> ids;
    while (select.step()) {
        ids.insert(select.column_int(0));
    }
    return ids;
}

// Reads at most one row, so a query that can match several must choose with ORDER BY. The columns
// must be id, name, status, created_at.
std::optional<TenantRecord> tenant_from(Statement& select) {
    if (!select.step()) {
        return std::nullopt;
    }
    return TenantRecord{TenantId{select.column_int(0)}, select.column_text(1), select.column_text(2),
                        select.column_int(3)};
}

} // namespace

TenantId insert_tenant(Database& db, std::string_view name, std::string_view status, std::int64_t now) {
    // RETURNING hands back the new id from the insert itself, without a second query.
    Statement insert{db, "INSERT INTO tenants (name, status, created_at) VALUES (?, ?, ?) RETURNING id"};
    insert.bind(1, name).bind(2, status).bind(3, now);
    return TenantId{insert.returned_id()};
}

std::optional<TenantRecord> find_tenant(Database& db, TenantId id) {
    Statement select{db, "SELECT id, name, status, created_at FROM tenants WHERE id = ?"};
    select.bind(1, id.value);
    return tenant_from(select);
}

std::optional<TenantRecord> find_tenant_by_name(Database& db, std::string_view name) {
    Statement select{db,
                     "SELECT id, name, status, created_at FROM tenants WHERE name = ? ORDER BY id LIMIT 1"};
    select.bind(1, name);
    return tenant_from(select);
}

std::set<std::int64_t> disabled_tenants(Database& db) {
    Statement select{db, "SELECT id FROM tenants WHERE status = 'disabled'"};
    return ids_of(select);
}

std::set<std::int64_t> disabled_users(Database& db) {
    Statement select{db, "SELECT id FROM users WHERE active = 0"};
    return ids_of(select);
}

std::optional<TenantRecord> first_enabled_tenant(Database& db) {
    Statement select{
        db, "SELECT id, name, status, created_at FROM tenants WHERE status = 'enabled' ORDER BY id LIMIT 1"};
    return tenant_from(select);
}

UserId insert_user(Database& db, const NewUserRow& row, std::int64_t now) {
    // last_login_at and active are not listed, so a new row gets the table's defaults for them.
    Statement insert{db, "INSERT INTO users (tenant_id, username, password_hash, role, nickname, created_at) "
                         "VALUES (?, ?, ?, ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant_param(row.tenant_id))
        .bind(2, row.username)
        .bind(3, row.password_hash)
        .bind(4, auth::to_string(row.role))
        .bind(5, row.nickname)
        .bind(6, now);
    return UserId{insert.returned_id()};
}

std::optional<UserRecord> find_user(Database& db, UserId id) {
    Statement select{db, "SELECT " + std::string(user_columns) + " FROM users WHERE id = ?"};
    select.bind(1, id.value);
    return select.step() ? std::optional(user_from(select)) : std::nullopt;
}

std::optional<UserRecord> find_user_by_username(Database& db, std::string_view username) {
    Statement select{db, "SELECT " + std::string(user_columns) + " FROM users WHERE username = ?"};
    select.bind(1, username);
    return select.step() ? std::optional(user_from(select)) : std::nullopt;
}

std::vector<UserRecord> find_staff(Database& db, TenantId tenant) {
    // The role filter leaves out tenant users of any other role.
    Statement select{db, "SELECT " + std::string(user_columns) +
                             " FROM users WHERE tenant_id = ? AND role IN ('agent', 'admin') ORDER BY id"};
    select.bind(1, tenant.value);
    std::vector<UserRecord> staff;
    while (select.step()) {
        staff.push_back(user_from(select));
    }
    return staff;
}

// Leaves the user's tokens in place; ending existing sign-ins takes a separate delete_tokens_of.
// An unknown id changes no row and raises no error.
void set_password_hash(Database& db, UserId id, std::string_view password_hash) {
    Statement update{db, "UPDATE users SET password_hash = ? WHERE id = ?"};
    update.bind(1, password_hash).bind(2, id.value).run();
}

void set_last_login(Database& db, UserId id, std::int64_t now) {
    Statement update{db, "UPDATE users SET last_login_at = ? WHERE id = ?"};
    update.bind(1, now).bind(2, id.value).run();
}

void insert_token(Database& db, const auth::Digest& token_hash, UserId user, std::int64_t now,
                  std::int64_t expires_at) {
    Statement insert{db,
                     "INSERT INTO tokens (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)"};
    // The digest is bound as bytes here and in find_caller_by_token; the two must agree or the
    // lookup would not match.
    insert.bind(1, std::span<const unsigned char>(token_hash))
        .bind(2, user.value)
        .bind(3, now)
        .bind(4, expires_at);
    insert.run();
}

std::optional<auth::Caller> find_caller_by_token(Database& db, const auth::Digest& token_hash,
                                                 std::int64_t now) {
    // Disabled accounts, and the staff of a disabled tenant, lose their sign-ins.
    Statement select{
        db, "SELECT u.id, u.tenant_id, u.role, u.username, u.nickname "
            "FROM tokens t JOIN users u ON u.id = t.user_id LEFT JOIN tenants n ON n.id = u.tenant_id "
            "WHERE t.token_hash = ? AND t.expires_at > ? AND u.active = 1"
            " AND (n.id IS NULL OR n.status <> 'disabled')"};
    select.bind(1, std::span<const unsigned char>(token_hash)).bind(2, now);
    if (!select.step()) {
        return std::nullopt;
    }
    return auth::Caller{UserId{select.column_int(0)}, tenant_column(select, 1), role_column(select, 2),
                        select.column_text(3), select.column_text(4)};
}

void delete_tokens_of(Database& db, UserId user) {
    Statement remove{db, "DELETE FROM tokens WHERE user_id = ?"};
    remove.bind(1, user.value).run();
}

void prune_tokens_of(Database& db, UserId user, std::int64_t now, int keep) {
    // The subquery picks the newest live tokens by id and everything else of this user goes. With
    // keep = 2, an expired token 1 and live tokens 2, 3 and 4, it yields 4 and 3, so 1 and 2 are
    // deleted. Numbered parameters let the user and the time be bound once though each appears
    // twice. A keep of 0 removes all of the user's tokens.
    Statement remove{
        db, "DELETE FROM tokens WHERE user_id = ?1 AND (expires_at <= ?2 OR id NOT IN "
            "(SELECT id FROM tokens WHERE user_id = ?1 AND expires_at > ?2 ORDER BY id DESC LIMIT ?3))"};
    remove.bind(1, user.value).bind(2, now).bind(3, keep).run();
}

// Works across all users, unlike prune_tokens_of, and leaves live tokens alone however many a user
// has.
void delete_expired_tokens(Database& db, std::int64_t now) {
    Statement remove{db, "DELETE FROM tokens WHERE expires_at <= ?"};
    remove.bind(1, now).run();
}

} // namespace corvana::server::accounts
