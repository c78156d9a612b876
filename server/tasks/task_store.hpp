// The SQL of background tasks: the only code that touches the tasks table. Each function runs
// inside the caller's hold on the store (Store::read / Store::write).
#pragma once

#include "store/database.hpp"
#include "tasks/records.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvana::server::tasks {

using auth::TenantId;
using store::Database;

// A pending task run by the process `node`; its id.
std::int64_t insert_task(Database& db, TenantId tenant, std::string_view kind, std::string_view node,
                         std::int64_t now);
// A task that failed before it could start; its id.
std::int64_t insert_failed_task(Database& db, TenantId tenant, std::string_view kind, std::string_view error,
                                std::int64_t now);
std::optional<Task> find_task(Database& db, TenantId tenant, std::int64_t id);

// Pending → running; false when the task is no longer pending.
bool mark_running(Database& db, std::int64_t id, std::int64_t now);
// Running → done or failed; false when the task is no longer running (failed by a later process).
bool mark_finished(Database& db, std::int64_t id, TaskStatus status, std::string_view payload,
                   std::string_view error, std::int64_t now);
// Fails every pending or running task of processes other than `node`; how many.
int fail_unfinished_elsewhere(Database& db, std::string_view node, std::string_view reason, std::int64_t now);

} // namespace corvana::server::tasks
