/*
 * Supplies the SQL that creates the flow and flow-run tables, wrapped as a numbered schema piece
 * that schema() hands to its caller. Both tables hang off tenants, and runs also off flows, with
 * cascading foreign keys, so deleting a tenant or flow is declared to take its dependent rows
 * along. Columns holding lists or a context default to '[]' or '{}', so an untouched row still
 * parses as JSON.
 */
#include "flows/schema.hpp"

#include <array>

namespace corvana::server::flows {

namespace {

// The saved graph and the published one are kept apart: a flow keeps running what was published
// until it is published again.
constexpr std::string_view flow_tables = R"sql(
CREATE TABLE flows (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'published')),
    nodes TEXT NOT NULL DEFAULT '[]',
    edges TEXT NOT NULL DEFAULT '[]',
    published_nodes TEXT NOT NULL DEFAULT '[]',
    published_edges TEXT NOT NULL DEFAULT '[]',
    published_revision INTEGER NOT NULL DEFAULT 0,
    published_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX flows_by_tenant ON flows(tenant_id, id);
CREATE TABLE flow_runs (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    flow_id INTEGER NOT NULL REFERENCES flows(id) ON DELETE CASCADE,
    session_id TEXT NOT NULL DEFAULT '',
    trigger_text TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL,
    reply TEXT NOT NULL DEFAULT '',
    error TEXT NOT NULL DEFAULT '',
    waiting_node TEXT NOT NULL DEFAULT '',
    context TEXT NOT NULL DEFAULT '{}',
    nodes TEXT NOT NULL DEFAULT '[]',
    edges TEXT NOT NULL DEFAULT '[]',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX flow_runs_by_flow ON flow_runs(flow_id, id);
)sql";

// The SQL is a view of a string literal, so the piece owns nothing and needs no set-up at run
// time.
constexpr std::array pieces{
    store::SchemaPiece{9, flow_tables},
};

} // namespace

// The span points into a constexpr array at namespace scope, so it stays valid for the whole
// program.
std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::flows
