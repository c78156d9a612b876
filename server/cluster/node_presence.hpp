// This server node's part in knowing which agents are connected, when several nodes serve one
// database: each node lists its agents' desk connections in the database and says it is alive
// (beat(), every few seconds), and counts the agents of the nodes that are.
//
// A node that stops beating (killed, cut off) is taken for dead after `node_timeout`: its agents no
// longer count, and the next beat of any node removes its rows. Methods block on the database: call
// them from a worker thread.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "cluster/records.hpp"
#include "store/store.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace corvana::server::cluster {

struct PresenceOptions {
    std::chrono::seconds beat{2};
    std::chrono::seconds node_timeout{15}; // a node is dead after this long without a beat
};

class NodePresence {
  public:
    // `local` answers this node's connected agents (the channel hub's), now.
    NodePresence(store::Store& store, Clock clock, std::function<AgentRoster()> local,
                 PresenceOptions options = {});
    // Takes this node's rows away: its agents stop counting at once.
    ~NodePresence();
    NodePresence(const NodePresence&) = delete;
    NodePresence& operator=(const NodePresence&) = delete;

    const std::string& node_id() const { return node_id_; }
    const PresenceOptions& options() const { return options_; }

    // Publishes this node's agents when they changed (else only that it is alive), and removes
    // nodes that have died.
    void beat();

    // The tenant's agents with a live desk connection to this node or any other live one.
    std::set<std::int64_t> connected_agents(auth::TenantId tenant);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }
    static std::set<std::pair<std::int64_t, std::int64_t>> keyed(const AgentRoster& roster);

    store::Store& store_;
    Clock clock_;
    std::function<AgentRoster()> local_;
    PresenceOptions options_;
    std::string node_id_;
    std::mutex beat_mutex_; // one beat at a time
    std::set<std::pair<std::int64_t, std::int64_t>> published_;
    bool listed_ = false;
};

} // namespace corvana::server::cluster
