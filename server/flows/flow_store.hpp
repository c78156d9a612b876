// The SQL of a tenant's flows and their runs: the only code that touches the flows and flow_runs
// tables. Each function runs inside the caller's hold on the store; none locks, opens a transaction
// or decides a rule.
#pragma once

#include "auth/caller.hpp"
#include "flows/records.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvana::server::flows {

using auth::TenantId;
using store::Database;

// The tenant's flows, oldest first.
std::vector<Flow> all_flows(Database& db, TenantId tenant);
std::optional<Flow> find_flow(Database& db, TenantId tenant, std::int64_t id);
bool flow_exists(Database& db, TenantId tenant, std::int64_t id);

std::int64_t insert_flow(Database& db, TenantId tenant, const FlowForm& form, std::int64_t now);
// Saves the graph as a draft; whether the tenant has that flow.
bool update_flow(Database& db, TenantId tenant, std::int64_t id, const FlowForm& form, std::int64_t now);
// The saved graph becomes the live one.
bool publish_flow(Database& db, TenantId tenant, std::int64_t id, std::int64_t now);
// The live graphs of the tenant's published flows, the most recently published first.
std::vector<PublishedFlow> published_flows(Database& db, TenantId tenant);
std::optional<PublishedFlow> published_flow(Database& db, TenantId tenant, std::int64_t id);

std::int64_t insert_run(Database& db, TenantId tenant, const FlowRun& run, std::int64_t now);
// The flow's latest runs, latest first.
std::vector<FlowRun> runs_of_flow(Database& db, TenantId tenant, std::int64_t flow_id, int limit);
std::optional<FlowRun> find_run(Database& db, TenantId tenant, std::int64_t id);
// Takes a waiting run for its continuation: whether it was still waiting (only one taker wins).
bool claim_waiting_run(Database& db, TenantId tenant, std::int64_t id, std::int64_t now);
// What a continued run came to: its status, reply and error, and where it waits again, if it does.
void update_run_outcome(Database& db, std::int64_t id, const FlowRun& outcome, std::int64_t now);

} // namespace corvana::server::flows
