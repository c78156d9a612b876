#include "tasks/schema.hpp"

#include <array>

namespace corvana::server::tasks {

namespace {

// One row per piece of background work. `node` is the server process that runs it, so that a
// process starting afresh knows the unfinished tasks of earlier ones.
constexpr std::string_view tasks_table = R"sql(
CREATE TABLE tasks (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending'
        CHECK (status IN ('pending', 'running', 'done', 'failed', 'canceled')),
    payload TEXT NOT NULL DEFAULT '',
    error TEXT NOT NULL DEFAULT '',
    node TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX tasks_by_tenant ON tasks(tenant_id, id);
CREATE INDEX tasks_unfinished ON tasks(status, node);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{9, tasks_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::tasks
