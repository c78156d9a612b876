#include "moderation/schema.hpp"

#include <array>

namespace corvana::server::moderation {

namespace {

// A tenant's sensitive words, and the visitor messages that a `block` word kept from the bot and the
// agents: those are kept apart from the conversation, for the audit.
constexpr std::string_view sensitive_tables = R"sql(
CREATE TABLE sensitive_words (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    word TEXT NOT NULL,
    action TEXT NOT NULL CHECK (action IN ('block', 'flag')),
    created_at INTEGER NOT NULL,
    UNIQUE (tenant_id, word)
);

CREATE TABLE blocked_messages (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    session_id TEXT NOT NULL REFERENCES chat_sessions(id) ON DELETE CASCADE,
    content TEXT NOT NULL,
    words TEXT NOT NULL DEFAULT '[]',
    created_at INTEGER NOT NULL
);
CREATE INDEX blocked_messages_by_tenant ON blocked_messages(tenant_id, id);

-- Bumped by every change of a tenant's words, so that a matcher built from them knows when it is stale.
CREATE TABLE sensitive_revisions (
    tenant_id INTEGER PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
    revision INTEGER NOT NULL
);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{7, sensitive_tables},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::moderation
