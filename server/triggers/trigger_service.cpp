/*
 * Keeps the tenants' timed triggers and runs their flows when the cron expressions come due.
 * Console calls check the flow or trigger against the caller's tenant inside the same store hold
 * that reads or writes it. run_due collects the due triggers in one read, claims each in a write
 * of its own and runs it after that hold has ended. Scheduled and manual runs share run(), which
 * runs the flow, pushes the reply and records the outcome.
 */
#include "triggers/trigger_service.hpp"

#include "accounts/account_store.hpp"
#include "cluster/cron.hpp"
#include "cluster/job_store.hpp"
#include "domain_error.hpp"
#include "form_rules.hpp"
#include "log.hpp"
#include "triggers/trigger_store.hpp"
#include "utf8.hpp"

#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace corvana::server::triggers {

namespace {

constexpr std::size_t max_name_chars = 50;
constexpr std::size_t max_text_chars = 500;
constexpr std::size_t max_user_ref_chars = 128;
constexpr std::string_view web_channel = "web";

// The claim on a trigger's scheduled runs (cluster/job_store).
std::string job_name(std::int64_t trigger_id) {
    return "trigger:" + std::to_string(trigger_id);
}

// Trims first, so the checks see the text as it will be stored; a user reference of blanks counts
// as empty. The cron expression is parsed just for the refusal of a bad one, and the schedule is
// dropped.
TriggerForm checked(TriggerForm form) {
    form.name = trim(form.name);
    form.cron = trim(form.cron);
    form.trigger_text = trim(form.trigger_text);
    form.channel_type = trim(form.channel_type);
    form.user_ref = trim(form.user_ref);
    check_length(form.name, max_name_chars, "任务名称");
    cluster::CronSchedule::parse(form.cron);
    check_length(form.trigger_text, max_text_chars, "触发文本");
    if (!push_channel_name(form.channel_type)) {
        throw DomainError(Failure::invalid, "推送渠道无效：" + form.channel_type);
    }
    if (form.channel_type != web_channel && form.user_ref.empty()) {
        throw DomainError(Failure::invalid, "非 web 渠道需填写目标用户标识");
    }
    check_length(form.user_ref, max_user_ref_chars, "目标用户标识");
    if (form.channel_id < 0) {
        throw DomainError(Failure::invalid, "推送渠道编号无效");
    }
    return form;
}

Trigger found(std::optional<Trigger> trigger) {
    if (!trigger) {
        throw DomainError(Failure::not_found, unknown_trigger);
    }
    return std::move(*trigger);
}

// A trigger that came due, with the time it first did since its expression started counting.
struct DueTrigger {
    Trigger trigger;
    cluster::CronSchedule schedule;
    std::int64_t first_due = 0;
};

// Looks for the first time since schedule_from, not the latest. With "0 9 * * *" counting from
// Monday 10:00, that is Tuesday 09:00 in the tenants' offset: a check at 08:59 finds nothing, one
// at 09:00 or any time later does. Whether that time was already served is left to the claim in
// run_due.
std::optional<DueTrigger> due_at(const Trigger& trigger, std::int64_t now) {
    try {
        auto schedule = cluster::CronSchedule::parse(trigger.form.cron);
        const auto first_due = schedule.next_run(trigger.schedule_from, tenant_utc_offset);
        if (!first_due || *first_due > now) {
            return std::nullopt;
        }
        return DueTrigger{trigger, schedule, *first_due};
    } catch (const DomainError& error) {
        // A stored expression that does not parse costs just its own trigger; the others in the
        // pass are still considered.
        log::error("timed trigger " + std::to_string(trigger.id) + ": " + std::string(error.message()));
        return std::nullopt;
    }
}

} // namespace

TriggerService::TriggerService(store::Store& store, Clock clock, FlowPorts flows,
                               std::shared_ptr<Pusher> pusher)
    : store_(store), clock_(std::move(clock)), flows_(std::move(flows)), pusher_(std::move(pusher)) {}

std::vector<Trigger> TriggerService::of_flow(const auth::Caller& caller, std::int64_t flow_id) {
    return store_.read([&](store::Database& db) {
        if (!flows_.of_tenant(db, caller.tenant(), flow_id)) {
            throw DomainError(Failure::not_found, unknown_flow);
        }
        return flow_triggers(db, caller.tenant(), flow_id);
    });
}

std::int64_t TriggerService::create(const auth::Caller& caller, std::int64_t flow_id, TriggerForm form) {
    // Another tenant's flow is unknown whatever the form holds.
    return store_.write([&](store::Database& db) {
        if (!flows_.of_tenant(db, caller.tenant(), flow_id)) {
            throw DomainError(Failure::not_found, unknown_flow);
        }
        const auto trigger = checked(form);
        return insert_trigger(db, caller.tenant(), flow_id, trigger, now());
    });
}

void TriggerService::rewrite(const auth::Caller& caller, std::int64_t id, TriggerForm form,
                             std::optional<bool> enabled) {
    store_.write([&](store::Database& db) {
        const auto current = found(find_trigger(db, caller.tenant(), id));
        const auto trigger = checked(form);
        const auto enable = enabled.value_or(current.enabled);
        const auto changed_at = now();
        // A new expression, or enabling again, counts from now: no run for the times before.
        const auto reschedule = trigger.cron != current.form.cron || (enable && !current.enabled);
        // Other edits keep schedule_from, so renaming a trigger does not push back a run that is
        // about to come due.
        update_trigger(db, caller.tenant(), id, trigger, enable,
                       reschedule ? changed_at : current.schedule_from, changed_at);
        if (reschedule) {
            // The claim was made with a next time taken from the old expression, so it is dropped
            // in the same write that restarts the count.
            cluster::forget_job(db, job_name(id));
        }
    });
}

void TriggerService::remove(const auth::Caller& caller, std::int64_t id) {
    store_.write([&](store::Database& db) {
        // Must come before the claim is forgotten: the job name holds the trigger id but no
        // tenant, and the throw keeps a caller from dropping the claim of another tenant's
        // trigger.
        if (!delete_trigger(db, caller.tenant(), id)) {
            throw DomainError(Failure::not_found, unknown_trigger);
        }
        cluster::forget_job(db, job_name(id));
    });
}

// Ignores the enabled flag and the schedule and takes no claim, so the scheduled runs stay as they
// were; the outcome still replaces the last run.
RunOutcome TriggerService::run_now(const auth::Caller& caller, std::int64_t id) {
    return run(
        found(store_.read([&](store::Database& db) { return find_trigger(db, caller.tenant(), id); })));
}

void TriggerService::run_due(std::string_view node) {
    // One clock reading serves the whole pass, so what is due and what comes next are judged from
    // the same moment.
    const auto checked_at = now();
    const auto due = store_.read([&](store::Database& db) {
        const auto disabled = accounts::disabled_tenants(db);
        std::vector<DueTrigger> found_due;
        for (const auto& trigger : enabled_triggers(db)) {
            if (disabled.contains(trigger.tenant.value) ||
                !flows_.of_tenant(db, trigger.tenant, trigger.flow_id)) {
                continue;
            }
            if (auto came_due = due_at(trigger, checked_at)) {
                found_due.push_back(std::move(*came_due));
            }
        }
        return found_due;
    });
    constexpr auto never = std::numeric_limits<std::int64_t>::max();
    for (const auto& candidate : due) {
        const auto id = candidate.trigger.id;
        try {
            const auto next_due = candidate.schedule.next_run(checked_at, tenant_utc_offset).value_or(never);
            const auto claimed = store_.write([&](store::Database& db) {
                return cluster::claim_job(db, job_name(id), node, checked_at, next_due, candidate.first_due);
            });
            // The claim's write has ended by now, so a slow flow does not hold the store; a node
            // that did not get the claim leaves the run alone.
            if (claimed) {
                run(candidate.trigger);
            }
        } catch (const std::exception& error) {
            log::error("timed trigger " + std::to_string(id) + ": " + error.what());
        }
    }
}

RunOutcome TriggerService::run(const Trigger& trigger) {
    auto outcome = run_flow(trigger);
    const auto& form = trigger.form;
    // Otherwise the push stays at its default, skipped, and the message stays the flow's own.
    if (outcome.ok && !outcome.reply.empty() && form.channel_type != web_channel) {
        PushOutcome pushed;
        try {
            pushed = pusher_->push(trigger.tenant, {form.channel_type, form.channel_id, form.user_ref},
                                   outcome.reply);
        } catch (const DomainError& error) {
            pushed = PushOutcome::failed(std::string(error.message()));
        }
        outcome.push = pushed.sent ? PushResult::sent : PushResult::failed;
        outcome.message = pushed.failure;
    }
    // Read after the flow and the push, so the recorded time is the end of the run, not its due
    // time.
    const LastRun last{now(), outcome};
    store_.write([&](store::Database& db) { record_trigger_run(db, trigger.tenant, trigger.id, last); });
    return outcome;
}

// Turns exceptions into a failed outcome, so that run() can record them. A DomainError's message
// is kept for the user; any other goes to the log, with a general text in its place.
RunOutcome TriggerService::run_flow(const Trigger& trigger) {
    constexpr std::string_view failed = "failed";
    RunOutcome outcome;
    try {
        auto run = flows_.run(trigger.tenant, trigger.flow_id, trigger.form.trigger_text);
        outcome.ok = run.ok;
        outcome.status = std::move(run.status);
        outcome.reply = std::move(run.reply);
        outcome.message = std::move(run.error);
    } catch (const DomainError& error) {
        outcome.status = failed;
        outcome.message = error.message();
    } catch (const std::exception& error) {
        log::error("timed trigger " + std::to_string(trigger.id) + " ran its flow: " + error.what());
        outcome.status = failed;
        outcome.message = "流程执行出错";
    }
    return outcome;
}

void add_trigger_job(cluster::JobScheduler& jobs, TriggerService& triggers) {
    // The job holds both objects by reference, so they must outlive its last run; the scheduler's
    // node id is the name the claims are made under.
    jobs.add("timed triggers", trigger_check, [&jobs, &triggers] { triggers.run_due(jobs.node_id()); });
}

} // namespace corvana::server::triggers
