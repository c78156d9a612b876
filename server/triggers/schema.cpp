#include "triggers/schema.hpp"

#include <array>
#include <string_view>

namespace corvana::server::triggers {

namespace {

// A flow of the tenant's run by a cron expression, with the outcome of its last run (the flow's own
// run records keep the history). Times are Unix seconds; schedule_from is when the expression
// started counting (creation, a new expression, enabling again); last_push is sent, failed or
// skipped.
constexpr std::string_view flow_triggers_table = R"sql(
CREATE TABLE flow_triggers (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    flow_id INTEGER NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    cron TEXT NOT NULL,
    trigger_text TEXT NOT NULL DEFAULT '',
    channel_type TEXT NOT NULL DEFAULT 'web',
    channel_id INTEGER NOT NULL DEFAULT 0,
    user_ref TEXT NOT NULL DEFAULT '',
    enabled INTEGER NOT NULL DEFAULT 1,
    schedule_from INTEGER NOT NULL,
    last_run_at INTEGER,
    last_ok INTEGER NOT NULL DEFAULT 0,
    last_status TEXT NOT NULL DEFAULT '',
    last_push TEXT NOT NULL DEFAULT '',
    last_reply TEXT NOT NULL DEFAULT '',
    last_error TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX flow_triggers_by_flow ON flow_triggers(tenant_id, flow_id, id);
CREATE INDEX flow_triggers_enabled ON flow_triggers(enabled, id);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{9, flow_triggers_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::triggers
