/*
 * Supplies the tables, indexes and constraints that tickets are stored in, as a constant list of
 * pieces that schema() hands out. Deleting a tenant takes its tickets along, and their logs with
 * them, while deleting a user or a conversation only clears the reference to it. The CHECK lists
 * hold the same codes that transitions.cpp reads back.
 */
#include "tickets/schema.hpp"

#include <array>

namespace corvana::server::tickets {

namespace {

constexpr std::string_view ticket_tables = R"sql(
-- Customer problems followed up after (or without) a conversation, with a log of every step.
CREATE TABLE tickets (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    content TEXT NOT NULL DEFAULT '',
    customer_name TEXT NOT NULL DEFAULT '',
    customer_phone TEXT NOT NULL DEFAULT '',
    priority TEXT NOT NULL DEFAULT 'normal' CHECK (priority IN ('low', 'normal', 'high', 'urgent')),
    status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'processing', 'resolved', 'closed')),
    assignee_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    session_id TEXT REFERENCES chat_sessions(id) ON DELETE SET NULL,
    sla_due_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX tickets_by_tenant ON tickets(tenant_id, status, id);
CREATE INDEX tickets_by_phone ON tickets(tenant_id, customer_phone);
CREATE INDEX tickets_by_session ON tickets(session_id);
CREATE TABLE ticket_logs (
    id INTEGER PRIMARY KEY,
    ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
    action TEXT NOT NULL,
    operator_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    note TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX ticket_logs_by_ticket ON ticket_logs(ticket_id, id);
)sql";

// A new status or priority needs its code in the CHECK lists as well, or storing it fails.
constexpr std::array pieces{
    store::SchemaPiece{3, ticket_tables},
};

} // namespace

// The span points at static storage, so it stays valid for the whole run.
std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::tickets
