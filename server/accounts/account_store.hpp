// The SQL of tenants, users and sign-in tokens. Each function runs inside the caller's hold on the
// store (Store::read / Store::write); none of them locks or opens a transaction itself.
#pragma once

#include "auth/caller.hpp"
#include "auth/random.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::accounts {

using auth::Role;
using auth::TenantId;
using auth::UserId;
using store::Database;

struct TenantRecord {
    TenantId id;
    std::string name;
    std::string status;
    std::int64_t created_at = 0;
};

struct UserRecord {
    UserId id;
    std::optional<TenantId> tenant_id;
    std::string username;
    std::string password_hash;
    Role role = Role::agent;
    std::string nickname;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> last_login_at;
    bool active = true;
};

TenantId insert_tenant(Database& db, std::string_view name, std::string_view status, std::int64_t now);
std::optional<TenantRecord> find_tenant(Database& db, TenantId id);
// The oldest tenant of that name (names are not unique; seeding identifies tenants by name).
std::optional<TenantRecord> find_tenant_by_name(Database& db, std::string_view name);
// The oldest enabled tenant.
std::optional<TenantRecord> first_enabled_tenant(Database& db);
// The ids of the disabled tenants.
std::set<std::int64_t> disabled_tenants(Database& db);
// The ids of the disabled accounts.
std::set<std::int64_t> disabled_users(Database& db);

// How others see a user: the nickname, else the username.
inline const std::string& display_name(const UserRecord& user) {
    return user.nickname.empty() ? user.username : user.nickname;
}

struct NewUserRow {
    std::optional<TenantId> tenant_id;
    std::string_view username;
    std::string_view password_hash;
    Role role;
    std::string_view nickname;
};
// Throws store::DatabaseError (is_constraint) when the username is taken.
UserId insert_user(Database& db, const NewUserRow& row, std::int64_t now);
std::optional<UserRecord> find_user(Database& db, UserId id);
std::optional<UserRecord> find_user_by_username(Database& db, std::string_view username);
// The tenant's agents and administrators, by id.
std::vector<UserRecord> find_staff(Database& db, TenantId tenant);
void set_password_hash(Database& db, UserId id, std::string_view password_hash);
void set_last_login(Database& db, UserId id, std::int64_t now);

void insert_token(Database& db, const auth::Digest& token_hash, UserId user, std::int64_t now,
                  std::int64_t expires_at);
// The caller behind a token that has not expired at `now`.
std::optional<auth::Caller> find_caller_by_token(Database& db, const auth::Digest& token_hash,
                                                 std::int64_t now);
void delete_tokens_of(Database& db, UserId user);
// Drops the user's expired tokens and all but the newest `keep` live ones.
void prune_tokens_of(Database& db, UserId user, std::int64_t now, int keep);
void delete_expired_tokens(Database& db, std::int64_t now);

} // namespace corvana::server::accounts
