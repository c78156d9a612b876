// The SQL of the tenants' timed triggers: the only code that touches the flow_triggers table. Each
// function runs inside the caller's hold on the store (Store::read / Store::write); none of them
// locks, opens a transaction or decides a rule.
#pragma once

#include "store/database.hpp"
#include "triggers/records.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvana::server::triggers {

using store::Database;

// The triggers of the tenant's flow, by id.
std::vector<Trigger> flow_triggers(Database& db, TenantId tenant, std::int64_t flow_id);
std::optional<Trigger> find_trigger(Database& db, TenantId tenant, std::int64_t id);
// The enabled triggers of every tenant, by id.
std::vector<Trigger> enabled_triggers(Database& db);

// A new enabled trigger whose expression counts from `now`.
std::int64_t insert_trigger(Database& db, TenantId tenant, std::int64_t flow_id, const TriggerForm& form,
                            std::int64_t now);
// Whether the tenant has that trigger (and it was changed).
bool update_trigger(Database& db, TenantId tenant, std::int64_t id, const TriggerForm& form, bool enabled,
                    std::int64_t schedule_from, std::int64_t now);
bool delete_trigger(Database& db, TenantId tenant, std::int64_t id);

// Keeps the outcome of the trigger's latest run.
void record_trigger_run(Database& db, TenantId tenant, std::int64_t id, const LastRun& run);

} // namespace corvana::server::triggers
