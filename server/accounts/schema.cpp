#include "accounts/schema.hpp"

#include <array>

namespace corvana::server::accounts {

namespace {

// Times are Unix seconds (INTEGER). A platform user (role superadmin) is the only kind without a
// tenant.
constexpr std::string_view accounts_tables = R"sql(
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

// An account that its administrator disabled keeps its records but signs in no more.
constexpr std::string_view user_active_column = R"sql(
ALTER TABLE users ADD COLUMN active INTEGER NOT NULL DEFAULT 1;
)sql";

constexpr std::array pieces{
    store::SchemaPiece{1, accounts_tables},
    store::SchemaPiece{6, user_active_column},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::accounts
