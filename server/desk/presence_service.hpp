// Who is at the desk: each agent's status (online, busy, ...) and skills, and for administrators
// the team as the desk sees it. Every call is scoped to the caller's tenant; methods block on the
// database: call them from a worker thread.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "desk/desk_options.hpp"
#include "desk/records.hpp"
#include "store/store.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

inline constexpr std::array<std::string_view, 5> agent_statuses{"online", "busy", "break", "summary",
                                                                "offline"};

class PresenceService {
  public:
    PresenceService(store::Store& store, Clock clock, ConnectedAgents connected, const DeskOptions& options);

    AgentStatus status(const auth::Caller& agent);
    // Failure::invalid for a status not in agent_statuses.
    void set_status(const auth::Caller& agent, std::string_view status);

    std::vector<std::string> skills(const auth::Caller& agent);
    // Keeps the skills trimmed, without blanks or repeats. Failure::invalid for too many or too long.
    void set_skills(const auth::Caller& agent, const std::vector<std::string>& skills);

    // Every agent and administrator of the tenant: offline unless their desk is connected.
    std::vector<TeamMember> team(const auth::Caller& admin);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
    ConnectedAgents connected_;
    std::size_t max_skills_;
    std::size_t max_skill_chars_;
};

} // namespace corvana::server::desk
