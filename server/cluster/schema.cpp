#include "cluster/schema.hpp"

#include <array>
#include <string_view>

namespace corvana::server::cluster {

namespace {

// Every running server node, by the id it took at start, with when it last said it is alive (Unix
// seconds); and the agents with a live desk connection to each. A node that stops saying so is
// taken for dead, and its rows are removed by whichever node notices. The domain events each node
// passes to the others (on PostgreSQL) wait in node_events for a minute.
constexpr std::string_view nodes_tables = R"sql(
CREATE TABLE server_nodes (
    id TEXT PRIMARY KEY,
    seen_at INTEGER NOT NULL
);
CREATE TABLE node_agents (
    node_id TEXT NOT NULL REFERENCES server_nodes(id) ON DELETE CASCADE,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    PRIMARY KEY (node_id, user_id)
);
CREATE INDEX node_agents_by_tenant ON node_agents(tenant_id);
CREATE TABLE node_events (
    id INTEGER PRIMARY KEY,
    node_id TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX node_events_by_node ON node_events(node_id, id);
CREATE INDEX node_events_by_time ON node_events(created_at);
)sql";

// The jobs that run once over all nodes, each with when it is next due (Unix seconds) and the node
// that claimed its last run.
constexpr std::string_view jobs_table = R"sql(
CREATE TABLE scheduled_jobs (
    name TEXT PRIMARY KEY,
    due_at INTEGER NOT NULL,
    claimed_by TEXT NOT NULL DEFAULT ''
);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{5, nodes_tables},
    store::SchemaPiece{6, jobs_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::cluster
