// The nodes and their connected agents (see schema.cpp). Times are Unix seconds.
#pragma once

#include "cluster/records.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <set>
#include <string_view>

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

} // namespace corvana::server::cluster
