/*
 * Combines this node's own roster with what other nodes wrote to the database. beat() compares the
 * current roster with published_ and rewrites the stored list only when needed; connected_agents()
 * adds the local agents to those of other nodes seen within the timeout.
 */
#include "cluster/node_presence.hpp"

#include "auth/random.hpp"
#include "cluster/node_store.hpp"
#include "log.hpp"

namespace corvana::server::cluster {

NodePresence::NodePresence(store::Store& store, Clock clock, std::function<AgentRoster()> local,
                           PresenceOptions options)
    : store_(store), clock_(std::move(clock)), local_(std::move(local)), options_(options),
      node_id_(auth::random_hex(8)) {}

NodePresence::~NodePresence() {
    // An exception must not leave the destructor; if the removal fails, the node timeout ends the
    // listing instead.
    try {
        store_.write([&](store::Database& db) { remove_node(db, node_id_); });
    } catch (const std::exception& error) {
        log::error("cluster: cannot remove node " + node_id_ + ": " + error.what());
    }
}

std::set<std::pair<std::int64_t, std::int64_t>> NodePresence::keyed(const AgentRoster& roster) {
    std::set<std::pair<std::int64_t, std::int64_t>> keys;
    for (const auto& agent : roster) {
        keys.emplace(agent.tenant.value, agent.user.value);
    }
    return keys;
}

void NodePresence::beat() {
    const std::scoped_lock lock{beat_mutex_};
    const auto roster = local_();
    auto current = keyed(roster);
    const auto at = now();
    store_.write([&](store::Database& db) {
        // A node that was taken for dead (it stalled) lists itself again in full.
        if (!listed_ || current != published_ || !touch_node(db, node_id_, at)) {
            put_node(db, node_id_, at, roster);
        }
        remove_nodes_unseen_since(db, at - options_.node_timeout.count());
    });
    // Recorded only after the write succeeded: after a failed one the next beat still sees the
    // difference and writes the list again.
    published_ = std::move(current);
    listed_ = true;
}

std::set<std::int64_t> NodePresence::connected_agents(auth::TenantId tenant) {
    auto users = store_.read([&](store::Database& db) {
        return agents_elsewhere(db, tenant, node_id_, now() - options_.node_timeout.count());
    });
    for (const auto& agent : local_()) {
        if (agent.tenant == tenant) {
            users.insert(agent.user.value);
        }
    }
    return users;
}

} // namespace corvana::server::cluster
