// A tenant's timed triggers: the console manages them per flow and runs one at once; the scheduler
// runs each enabled one when its cron expression comes due, once over all server nodes. A run feeds
// the trigger's text to the flow, pushes the final reply to the trigger's customer and keeps the
// outcome. The service owns the transactions, the rules of a trigger's form and the clock.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "cluster/job_scheduler.hpp"
#include "store/store.hpp"
#include "triggers/push.hpp"
#include "triggers/records.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvana::server::triggers {

inline constexpr const char* unknown_trigger = "定时任务不存在";
inline constexpr const char* unknown_flow = "流程不存在";

class TriggerService {
  public:
    TriggerService(store::Store& store, Clock clock, FlowPorts flows, std::shared_ptr<Pusher> pusher);

    // The triggers of the caller's flow; Failure::not_found (unknown_flow) for a flow the tenant
    // does not have.
    std::vector<Trigger> of_flow(const auth::Caller& caller, std::int64_t flow_id);

    // The form is taken without the blanks around its texts. Failure::invalid when the cron
    // expression does not parse, the channel kind is unknown, a channel other than web has no
    // user, or a text is too long; Failure::not_found for a flow (unknown_flow) or a trigger
    // (unknown_trigger) the tenant does not have. A new trigger is enabled.
    std::int64_t create(const auth::Caller& caller, std::int64_t flow_id, TriggerForm form);
    // Rewrites the form, and enables or disables it when `enabled` is given.
    void rewrite(const auth::Caller& caller, std::int64_t id, TriggerForm form, std::optional<bool> enabled);
    void remove(const auth::Caller& caller, std::int64_t id);

    // Runs the trigger now, enabled or not, and keeps the outcome as its last run.
    RunOutcome run_now(const auth::Caller& caller, std::int64_t id);

    // Runs every enabled trigger of the enabled tenants whose expression came due since its last
    // due time, each claimed for `node` so that it runs once over all nodes and restarts. Due times
    // missed while no node ran make one run, not one per missed time. Blocks.
    void run_due(std::string_view node);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }
    RunOutcome run(const Trigger& trigger);
    RunOutcome run_flow(const Trigger& trigger);

    store::Store& store_;
    Clock clock_;
    FlowPorts flows_;
    std::shared_ptr<Pusher> pusher_;
};

// How often the scheduler looks for due triggers.
inline constexpr std::chrono::seconds trigger_check{30};

// Registers the look for due triggers with the node's scheduler.
void add_trigger_job(cluster::JobScheduler& jobs, TriggerService& triggers);

} // namespace corvana::server::triggers
