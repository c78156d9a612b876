// The queue as agents work it: which queued conversation an agent should take next (the rules are
// queue_choice's), the queue's figures, and the service level — whether visitors wait too long for
// the agents who are free. Every call is scoped to the caller's tenant; methods block on the
// database: call them from a worker thread.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "desk/desk_options.hpp"
#include "desk/records.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvana::server::desk {

class QueueService {
  public:
    QueueService(store::Store& store, Clock clock, ConnectedAgents connected, const DeskOptions& options);

    // The queued conversation this agent should take next; nullopt when none is queued.
    std::optional<std::string> next_session(const auth::Caller& agent);
    QueueFigures figures(const auth::Caller& agent);
    ServiceLevel service_level(const auth::Caller& agent);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
    ConnectedAgents connected_;
    std::int64_t sessions_per_agent_;
    std::int64_t wait_alert_seconds_;
};

} // namespace corvana::server::desk
