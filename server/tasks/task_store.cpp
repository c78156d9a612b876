/*
 * Reads and writes the rows of the tasks table and translates TaskStatus to and from its stored
 * codes. The updates name the status they expect in their WHERE clause, so a task that has already
 * ended is not changed again, and the count of changed rows tells the caller whether the step took
 * place. The functions open no transaction of their own.
 */
#include "tasks/task_store.hpp"

#include <array>

namespace corvana::server::tasks {

namespace {

using store::Statement;

// Serves both directions of the translation. A new status needs an entry here and in the table's
// CHECK constraint; without the entry to_string would answer "pending" for it.
constexpr std::array<std::pair<TaskStatus, std::string_view>, 5> status_codes{{
    {TaskStatus::pending, "pending"},
    {TaskStatus::running, "running"},
    {TaskStatus::done, "done"},
    {TaskStatus::failed, "failed"},
    {TaskStatus::canceled, "canceled"},
}};

} // namespace

std::string_view to_string(TaskStatus status) {
    for (const auto& [known, code] : status_codes) {
        if (known == status) {
            return code;
        }
    }
    return "pending";
}

std::optional<TaskStatus> status_from_string(std::string_view text) {
    for (const auto& [status, code] : status_codes) {
        if (code == text) {
            return status;
        }
    }
    return std::nullopt;
}

// Status, payload and error are left to the column defaults: 'pending' and two empty texts.
std::int64_t insert_task(Database& db, TenantId tenant, std::string_view kind, std::string_view node,
                         std::int64_t now) {
    Statement insert{db, "INSERT INTO tasks (tenant_id, kind, node, created_at, updated_at)"
                         " VALUES (?, ?, ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant.value).bind(2, kind).bind(3, node).bind(4, now).bind(5, now);
    return insert.returned_id();
}

// The row starts in its end state, so no worker takes it up and its `node` stays empty.
std::int64_t insert_failed_task(Database& db, TenantId tenant, std::string_view kind, std::string_view error,
                                std::int64_t now) {
    Statement insert{db, "INSERT INTO tasks (tenant_id, kind, status, error, created_at, updated_at)"
                         " VALUES (?, ?, 'failed', ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant.value).bind(2, kind).bind(3, error).bind(4, now).bind(5, now);
    return insert.returned_id();
}

// The tenant is part of the condition, so another tenant's task looks the same as a missing one.
// The id is the primary key: one step reads all there is.
std::optional<Task> find_task(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, "SELECT id, kind, status, payload, error, created_at, updated_at FROM tasks"
                         " WHERE id = ? AND tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    if (!select.step()) {
        return std::nullopt;
    }
    Task task;
    task.id = select.column_int(0);
    task.tenant = tenant;
    task.kind = select.column_text(1);
    // The table's CHECK constraint admits only the codes status_codes knows.
    task.status = status_from_string(select.column_text(2)).value();
    task.payload = select.column_text(3);
    task.error = select.column_text(4);
    task.created_at = select.column_int(5);
    task.updated_at = select.column_int(6);
    return task;
}

// False when the row is no longer pending. If a process that started later has failed it, no row
// matches, changes() is 0 and the caller skips the work.
bool mark_running(Database& db, std::int64_t id, std::int64_t now) {
    Statement update{
        db, "UPDATE tasks SET status = 'running', updated_at = ? WHERE id = ? AND status = 'pending'"};
    update.bind(1, now).bind(2, id);
    update.run();
    return db.changes() == 1;
}

// Requiring 'running' keeps a late result from overwriting a failure that another process
// recorded.
bool mark_finished(Database& db, std::int64_t id, TaskStatus status, std::string_view payload,
                   std::string_view error, std::int64_t now) {
    Statement update{db, "UPDATE tasks SET status = ?, payload = ?, error = ?, updated_at = ?"
                         " WHERE id = ? AND status = 'running'"};
    update.bind(1, to_string(status)).bind(2, payload).bind(3, error).bind(4, now).bind(5, id);
    update.run();
    return db.changes() == 1;
}

// Takes in every tenant's tasks. Started as node b, it fails the pending and running rows of node
// a, leaves finished ones alone and returns how many it changed.
int fail_unfinished_elsewhere(Database& db, std::string_view node, std::string_view reason,
                              std::int64_t now) {
    Statement update{db, "UPDATE tasks SET status = 'failed', error = ?, updated_at = ?"
                         " WHERE status IN ('pending', 'running') AND node <> ?"};
    update.bind(1, reason).bind(2, now).bind(3, node);
    update.run();
    return db.changes();
}

} // namespace corvana::server::tasks
