/*
 * Answers questions about the tenant's queue by reading a snapshot from the store and computing on
 * it in memory. Choosing the next conversation is left to choose_next; the figures group the queue
 * by channel code; the service level combines the queue, the agents' load and the connected desks
 * into one alert. Nothing here writes to the store.
 */
#include "desk/queue_service.hpp"

#include "chat/desk_queries.hpp"
#include "desk/desk_store.hpp"
#include "desk/queue_choice.hpp"

#include <algorithm>
#include <tuple>

namespace corvana::server::desk {

QueueService::QueueService(store::Store& store, Clock clock, ConnectedAgents connected,
                           const DeskOptions& options)
    : store_(store), clock_(std::move(clock)), connected_(std::move(connected)),
      sessions_per_agent_(options.sessions_per_agent), wait_alert_seconds_(options.wait_alert_seconds) {}

// Only picks: the conversation stays queued and is not reserved for the agent by this call. Queue,
// skills and priorities come from a single hold on the store.
std::optional<std::string> QueueService::next_session(const auth::Caller& agent) {
    return store_.read([&](store::Database& db) {
        return choose_next(chat::queued_conversations(db, agent.tenant()),
                           find_presence(db, agent.user_id).skills, channel_priority(db, agent.tenant()));
    });
}

QueueFigures QueueService::figures(const auth::Caller& agent) {
    const auto queued =
        store_.read([&](store::Database& db) { return chat::queued_conversations(db, agent.tenant()); });
    QueueFigures figures{queued.size(), {}};
    for (const auto& conversation : queued) {
        // A channel's first conversation creates its entry at 0 before the increment, so channels
        // with nobody waiting are absent from the map.
        ++figures.by_source[channel_code(conversation.source)];
    }
    return figures;
}

ServiceLevel QueueService::service_level(const auth::Caller& agent) {
    const auto tenant = agent.tenant();
    const auto connected = connected_(tenant);
    const auto [queued, counts, staff] = store_.read([&](store::Database& db) {
        return std::tuple{chat::queued_conversations(db, tenant), chat::served_counts(db, tenant),
                          members(db, tenant)};
    });
    const auto t = now();
    double total_wait = 0;
    for (const auto& conversation : queued) {
        // A queue time later than the clock's reading counts as no wait instead of lowering the
        // total.
        total_wait += static_cast<double>(std::max<std::int64_t>(0, t - conversation.queued_at));
    }
    // An empty queue has an average of 0, which also avoids dividing by zero.
    const double average_wait = queued.empty() ? 0 : total_wait / static_cast<double>(queued.size());

    std::int64_t online = 0;
    std::int64_t free = 0;
    for (const auto& member : staff) {
        // An agent counts as online only when both the chosen status and the live connection say
        // so; "busy" or a closed desk leaves them out of the free count too.
        if (member.status != "online" || !connected.contains(member.user.value)) {
            continue;
        }
        ++online;
        const auto serving = counts.find(member.user.value);
        // With a limit of 3, an agent serving 2 is free and one serving 3 is not.
        if (serving == counts.end() || serving->second < sessions_per_agent_) {
            ++free;
        }
    }
    std::int64_t active = 0;
    // Sums over everyone who is serving, including agents skipped above, so active conversations
    // can exceed what the online agents hold.
    for (const auto& [user, count] : counts) {
        active += count;
    }
    // Needs someone waiting, then either no free agent or an average strictly above the limit.
    // Waits of 30 and 90 seconds average 60, which does not trip a limit of 60 while an agent is
    // free.
    const bool alert =
        !queued.empty() && (free == 0 || average_wait > static_cast<double>(wait_alert_seconds_));
    return {queued.size(), online, active, average_wait, alert};
}

} // namespace corvana::server::desk
