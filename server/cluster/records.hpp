#pragma once

#include "auth/caller.hpp"

#include <vector>

namespace corvana::server::cluster {

// An agent with at least one live desk connection.
struct ConnectedAgent {
    auth::TenantId tenant;
    auth::UserId user;
};

using AgentRoster = std::vector<ConnectedAgent>;

} // namespace corvana::server::cluster
