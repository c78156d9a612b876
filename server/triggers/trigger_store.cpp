/*
 * Turns flow_triggers rows into Trigger values and trigger forms and run outcomes back into rows.
 * The reads share one column list and one row reader and differ in the WHERE clause they append,
 * while the writes spell out their own columns. Placeholders are bound from 1, but result columns
 * are read from 0. Updates, deletes and the lookup by id also match on the tenant, so another
 * tenant's id finds or changes nothing.
 */
#include "triggers/trigger_store.hpp"

#include <string>
#include <string_view>

namespace corvana::server::triggers {

namespace {

using store::Statement;

// The order of the columns is a contract with read_trigger, which reads them by index: id is 0,
// schedule_from 10, last_error 16. A column put in the middle shifts every index after it. The
// text ends without a space, so an appended clause must start with one.
constexpr std::string_view trigger_select =
    "SELECT id, tenant_id, flow_id, name, cron, trigger_text, channel_type, channel_id, user_ref, enabled,"
    " schedule_from, last_run_at, last_ok, last_status, last_push, last_reply, last_error FROM flow_triggers";

Trigger read_trigger(const Statement& row) {
    Trigger trigger;
    trigger.id = row.column_int(0);
    trigger.tenant = TenantId{row.column_int(1)};
    trigger.flow_id = row.column_int(2);
    trigger.form.name = row.column_text(3);
    trigger.form.cron = row.column_text(4);
    trigger.form.trigger_text = row.column_text(5);
    trigger.form.channel_type = row.column_text(6);
    trigger.form.channel_id = row.column_int(7);
    trigger.form.user_ref = row.column_text(8);
    trigger.enabled = row.column_int(9) != 0;
    trigger.schedule_from = row.column_int(10);
    // A null last_run_at stands for no recorded run: last_run stays empty and the other last_
    // columns are not read.
    if (!row.column_is_null(11)) {
        LastRun run;
        run.at = row.column_int(11);
        run.outcome.ok = row.column_int(12) != 0;
        run.outcome.status = row.column_text(13);
        // A stored word that push_result_from_string does not know reads as skipped, so one odd
        // row cannot spoil a whole list.
        run.outcome.push = push_result_from_string(row.column_text(14)).value_or(PushResult::skipped);
        run.outcome.reply = row.column_text(15);
        run.outcome.message = row.column_text(16);
        trigger.last_run = std::move(run);
    }
    return trigger;
}

std::vector<Trigger> read_triggers(Statement& select) {
    std::vector<Trigger> triggers;
    while (select.step()) {
        triggers.push_back(read_trigger(select));
    }
    return triggers;
}

} // namespace

std::vector<Trigger> flow_triggers(Database& db, TenantId tenant, std::int64_t flow_id) {
    Statement select{db, std::string(trigger_select) + " WHERE tenant_id = ? AND flow_id = ? ORDER BY id"};
    select.bind(1, tenant.value).bind(2, flow_id);
    return read_triggers(select);
}

std::optional<Trigger> find_trigger(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, std::string(trigger_select) + " WHERE id = ? AND tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    // An absent trigger and one of another tenant both give nullopt, so the caller cannot tell
    // them apart.
    return select.step() ? std::optional(read_trigger(select)) : std::nullopt;
}

// Tests the trigger's own flag, not whether its tenant is enabled. The rows mix tenants, and each
// Trigger carries the tenant that record_trigger_run needs later.
std::vector<Trigger> enabled_triggers(Database& db) {
    Statement select{db, std::string(trigger_select) + " WHERE enabled = 1 ORDER BY id"};
    return read_triggers(select);
}

std::int64_t insert_trigger(Database& db, TenantId tenant, std::int64_t flow_id, const TriggerForm& form,
                            std::int64_t now) {
    // Twelve columns but eleven placeholders, since enabled is the literal 1. `now` therefore
    // fills placeholders 9 to 11: schedule_from, created_at and updated_at.
    Statement insert{db,
                     "INSERT INTO flow_triggers (tenant_id, flow_id, name, cron, trigger_text, channel_type,"
                     " channel_id, user_ref, enabled, schedule_from, created_at, updated_at)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant.value)
        .bind(2, flow_id)
        .bind(3, form.name)
        .bind(4, form.cron)
        .bind(5, form.trigger_text)
        .bind(6, form.channel_type)
        .bind(7, form.channel_id)
        .bind(8, form.user_ref)
        .bind(9, now)
        .bind(10, now)
        .bind(11, now);
    return insert.returned_id();
}

// Both enabled and schedule_from are written on every call, so a caller that means to keep them
// must pass their current values. The last_ columns are left alone, so the outcome of the last run
// survives a rewrite.
bool update_trigger(Database& db, TenantId tenant, std::int64_t id, const TriggerForm& form, bool enabled,
                    std::int64_t schedule_from, std::int64_t now) {
    Statement update{db, "UPDATE flow_triggers SET name = ?, cron = ?, trigger_text = ?, channel_type = ?,"
                         " channel_id = ?, user_ref = ?, enabled = ?, schedule_from = ?, updated_at = ?"
                         " WHERE id = ? AND tenant_id = ?"};
    update.bind(1, form.name)
        .bind(2, form.cron)
        .bind(3, form.trigger_text)
        .bind(4, form.channel_type)
        .bind(5, form.channel_id)
        .bind(6, form.user_ref)
        .bind(7, enabled ? 1 : 0)
        .bind(8, schedule_from)
        .bind(9, now)
        .bind(10, id)
        .bind(11, tenant.value);
    update.run();
    // Read straight after the update, before another statement on the same database can replace
    // the count.
    return db.changes() > 0;
}

bool delete_trigger(Database& db, TenantId tenant, std::int64_t id) {
    Statement remove{db, "DELETE FROM flow_triggers WHERE id = ? AND tenant_id = ?"};
    remove.bind(1, id).bind(2, tenant.value);
    remove.run();
    return db.changes() > 0;
}

// Overwrites the previous outcome, so a trigger keeps one run and no history. It leaves
// schedule_from as it is, and if the trigger was deleted during the run it matches no row and
// reports nothing.
void record_trigger_run(Database& db, TenantId tenant, std::int64_t id, const LastRun& run) {
    Statement update{db,
                     "UPDATE flow_triggers SET last_run_at = ?, last_ok = ?, last_status = ?, last_push = ?,"
                     " last_reply = ?, last_error = ? WHERE id = ? AND tenant_id = ?"};
    update.bind(1, run.at)
        .bind(2, run.outcome.ok ? 1 : 0)
        .bind(3, run.outcome.status)
        .bind(4, to_string(run.outcome.push))
        .bind(5, run.outcome.reply)
        .bind(6, run.outcome.message)
        .bind(7, id)
        .bind(8, tenant.value);
    update.run();
}

} // namespace corvana::server::triggers
