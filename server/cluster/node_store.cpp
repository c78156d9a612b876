#include "cluster/node_store.hpp"

namespace corvana::server::cluster {

using store::Statement;

void put_node(Database& db, std::string_view node, std::int64_t now, const AgentRoster& roster) {
    Statement upsert{db, "INSERT INTO server_nodes (id, seen_at) VALUES (?, ?)"
                         " ON CONFLICT (id) DO UPDATE SET seen_at = excluded.seen_at"};
    upsert.bind(1, node).bind(2, now).run();
    Statement clear{db, "DELETE FROM node_agents WHERE node_id = ?"};
    clear.bind(1, node).run();
    // A user that went away in the meantime is left out by the join, not refused by the key.
    Statement insert{db, "INSERT INTO node_agents (node_id, tenant_id, user_id)"
                         " SELECT ?, tenant_id, id FROM users WHERE id = ? AND tenant_id = ?"
                         " ON CONFLICT (node_id, user_id) DO NOTHING"};
    for (const auto& agent : roster) {
        insert.bind(1, node).bind(2, agent.user.value).bind(3, agent.tenant.value).run();
        insert.reset();
    }
}

bool touch_node(Database& db, std::string_view node, std::int64_t now) {
    Statement update{db, "UPDATE server_nodes SET seen_at = ? WHERE id = ? RETURNING id"};
    update.bind(1, now).bind(2, node);
    return update.step();
}

void remove_node(Database& db, std::string_view node) {
    Statement remove{db, "DELETE FROM server_nodes WHERE id = ?"};
    remove.bind(1, node).run();
}

void remove_nodes_unseen_since(Database& db, std::int64_t before) {
    Statement remove{db, "DELETE FROM server_nodes WHERE seen_at < ?"};
    remove.bind(1, before).run();
}

std::set<std::int64_t> agents_elsewhere(Database& db, auth::TenantId tenant, std::string_view node,
                                        std::int64_t since) {
    Statement select{db,
                     "SELECT DISTINCT a.user_id FROM node_agents a JOIN server_nodes n ON n.id = a.node_id"
                     " WHERE a.tenant_id = ? AND a.node_id <> ? AND n.seen_at >= ?"};
    select.bind(1, tenant.value).bind(2, node).bind(3, since);
    std::set<std::int64_t> users;
    while (select.step()) {
        users.insert(select.column_int(0));
    }
    return users;
}

} // namespace corvana::server::cluster
