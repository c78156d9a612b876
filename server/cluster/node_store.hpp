// The nodes and their connected agents (see schema.cpp). Times are Unix seconds.
#pragma once

#include "cluster/records.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvana::server::cluster {

using store::Database;

// Marks the node alive now, and makes `roster` its list of connected agents.
void put_node(Database& db, std::string_view node, std::int64_t now, const AgentRoster& roster);
// Marks the node alive now; false when it is not (or no longer) listed.
bool touch_node(Database& db, std::string_view node, std::int64_t now);
// Removes the node and its agents.
void remove_node(Database& db, std::string_view node);
// Removes the nodes not seen since `before`, with their agents.
void remove_nodes_unseen_since(Database& db, std::int64_t before);

// The tenant's agents connected to nodes other than `node` that were seen after `since`.
std::set<std::int64_t> agents_elsewhere(Database& db, auth::TenantId tenant, std::string_view node,
                                        std::int64_t since);

// Keeps an event the node passes to the others.
void put_event(Database& db, std::string_view node, std::string_view payload, std::int64_t now);
// Tells the listeners on the channel (PostgreSQL only); they hear it when the transaction commits.
void notify(Database& db, std::string_view channel, std::string_view payload);
// The node's events after `after` by id, oldest first, as (id, payload).
std::vector<std::pair<std::int64_t, std::string>> events_after(Database& db, std::string_view node,
                                                               std::int64_t after);
// The nodes with events after `after`, by id.
std::vector<std::string> nodes_with_events_after(Database& db, std::int64_t after);
// The id of the latest event of any node; 0 when there is none.
std::int64_t latest_event_id(Database& db);
void remove_events_before(Database& db, std::int64_t before);

} // namespace corvana::server::cluster
