// The records of timed triggers: a flow of the tenant's that runs when a cron expression comes due,
// with its final reply pushed to one customer on a messaging channel; and the two ports through
// which this domain reaches the flows.
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"
#include "triggers/push.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::triggers {

using auth::TenantId;

// What an administrator writes of a trigger.
struct TriggerForm {
    std::string name;
    std::string cron;         // five fields: minute, hour, day of month, month, day of week
    std::string trigger_text; // fed to the flow as the customer's message
    std::string channel_type = "web";
    std::int64_t channel_id = 0; // the tenant's channel to push through; 0 for none
    std::string user_ref;        // the customer on that channel (openid, open_id, userid)
};

// What one run of a trigger came to.
struct RunOutcome {
    bool ok = false;    // the flow ran without failure
    std::string status; // the flow run's status
    PushResult push = PushResult::skipped;
    std::string reply;
    std::string message; // the run's error, or else why the push failed
};

struct LastRun {
    std::int64_t at = 0;
    RunOutcome outcome;
};

struct Trigger {
    std::int64_t id = 0;
    TenantId tenant;
    std::int64_t flow_id = 0;
    TriggerForm form;
    bool enabled = true;
    // When its cron expression started counting: creation, a new expression, or enabling again.
    std::int64_t schedule_from = 0;
    std::optional<LastRun> last_run;
};

// A flow run that a trigger started, with no conversation.
struct TriggeredRun {
    bool ok = false;
    std::string status;
    std::string reply;
    std::string error;
};

// Runs the tenant's flow on the text, its published graph if it has one.
using RunFlow = std::function<TriggeredRun(TenantId, std::int64_t flow_id, std::string_view text)>;
// Whether the tenant has that flow; runs inside the caller's hold on the store.
using FlowOfTenant = std::function<bool(store::Database&, TenantId, std::int64_t flow_id)>;

struct FlowPorts {
    RunFlow run;
    FlowOfTenant of_tenant;
};

} // namespace corvana::server::triggers
