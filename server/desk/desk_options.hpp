// How the agents' desk is set up: its limits, the translation provider, and where it learns which
// agents are connected.
#pragma once

#include "auth/caller.hpp"
#include "desk/translation.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string_view>

namespace corvana::server::desk {

// Tenant setting: a JSON object from channel code to queue priority (higher is taken first; 0 for
// channels it does not name).
inline constexpr std::string_view channel_priority_setting = "queue.channel_priority";

struct DeskOptions {
    int closed_sessions = 100;   // closed conversations of the agent's own in the list
    int history_messages = 5000; // the whole history of any real conversation
    std::size_t max_skills = 30;
    std::size_t max_skill_chars = 30;
    std::int64_t sessions_per_agent = 5; // an agent serving fewer is free to take more
    std::int64_t wait_alert_seconds = 120;
    std::size_t suggestions = 5;
    std::shared_ptr<Translator> translator; // none: translation is not configured
};

// The agents of a tenant with a live desk connection, by user id.
using ConnectedAgents = std::function<std::set<std::int64_t>(auth::TenantId)>;

} // namespace corvana::server::desk
