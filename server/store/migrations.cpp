#include "store/migrations.hpp"

#include <array>
#include <string>

namespace corvana::server::store {

namespace {

// Times are Unix seconds (INTEGER). A platform user (role superadmin) is the only kind without a
// tenant.
constexpr std::string_view accounts_schema = R"sql(
CREATE TABLE tenants (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'enabled',
    created_at INTEGER NOT NULL
);

CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER REFERENCES tenants(id) ON DELETE CASCADE,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('agent', 'admin', 'superadmin')),
    nickname TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    last_login_at INTEGER,
    CHECK ((role = 'superadmin') = (tenant_id IS NULL))
);
CREATE INDEX users_by_tenant ON users(tenant_id);

-- Sign-in tokens, known only by their SHA-256 digest.
CREATE TABLE tokens (
    id INTEGER PRIMARY KEY,
    token_hash BLOB NOT NULL UNIQUE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX tokens_by_user ON tokens(user_id);
)sql";

constexpr std::array all_migrations{
    Migration{1, accounts_schema},
};

} // namespace

std::span<const Migration> migrations() {
    return all_migrations;
}

void migrate(Database& db, std::span<const Migration> steps) {
    const int current = db.user_version();
    const int latest = steps.empty() ? 0 : steps.back().version;
    if (current > latest) {
        throw SqliteError(0, "database schema version " + std::to_string(current) +
                                 " is newer than this server knows (" + std::to_string(latest) + ")");
    }
    for (const auto& step : steps) {
        if (step.version <= current) {
            continue;
        }
        Transaction transaction{db};
        db.execute(step.sql);
        db.set_user_version(step.version);
        transaction.commit();
    }
}

} // namespace corvana::server::store
