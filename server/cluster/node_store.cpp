/*
 * Holds the SQL behind node presence and event passing. server_nodes carries the time each node
 * was last seen, node_agents the agents connected to it, and node_events the payloads waiting to
 * be read by other nodes. The functions open no transaction themselves, so callers group them, as
 * when an event and its notification must become visible together.
 */
#include "cluster/node_store.hpp"

namespace corvana::server::cluster {

using store::Statement;

void put_node(Database& db, std::string_view node, std::int64_t now, const AgentRoster& roster) {
    Statement upsert{db, "INSERT INTO server_nodes (id, seen_at) VALUES (?, ?)"
                         " ON CONFLICT (id) DO UPDATE SET seen_at = excluded.seen_at"};
    upsert.bind(1, node).bind(2, now).run();
    // The old list is dropped whole and written anew, so agents who disconnected disappear without
    // being compared one by one.
    Statement clear{db, "DELETE FROM node_agents WHERE node_id = ?"};
    clear.bind(1, node).run();
    // A user that went away in the meantime is left out by the join, not refused by the key.
    Statement insert{db, "INSERT INTO node_agents (node_id, tenant_id, user_id)"
                         " SELECT ?, tenant_id, id FROM users WHERE id = ? AND tenant_id = ?"
                         " ON CONFLICT (node_id, user_id) DO NOTHING"};
    // A user who appears twice in the roster is stored once, by the conflict clause.
    for (const auto& agent : roster) {
        insert.bind(1, node).bind(2, agent.user.value).bind(3, agent.tenant.value).run();
        insert.reset();
    }
}

bool touch_node(Database& db, std::string_view node, std::int64_t now) {
    Statement update{db, "UPDATE server_nodes SET seen_at = ? WHERE id = ? RETURNING id"};
    update.bind(1, now).bind(2, node);
    // RETURNING yields a row only when the update found the node, so the step itself answers
    // whether it is still listed.
    return update.step();
}

void remove_node(Database& db, std::string_view node) {
    Statement remove{db, "DELETE FROM server_nodes WHERE id = ?"};
    remove.bind(1, node).run();
}

void remove_nodes_unseen_since(Database& db, std::int64_t before) {
    // Strictly older, while agents_elsewhere accepts seen_at equal to its limit: with both at 85,
    // a node seen at 85 stays and counts, and one seen at 84 is removed.
    Statement remove{db, "DELETE FROM server_nodes WHERE seen_at < ?"};
    remove.bind(1, before).run();
}

std::set<std::int64_t> agents_elsewhere(Database& db, auth::TenantId tenant, std::string_view node,
                                        std::int64_t since) {
    // DISTINCT because one agent may be connected to several nodes.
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

void put_event(Database& db, std::string_view node, std::string_view payload, std::int64_t now) {
    Statement insert{db, "INSERT INTO node_events (node_id, payload, created_at) VALUES (?, ?, ?)"};
    insert.bind(1, node).bind(2, payload).bind(3, now).run();
}

void notify(Database& db, std::string_view channel, std::string_view payload) {
    // The function form is used because the NOTIFY statement takes no bound parameters.
    Statement select{db, "SELECT pg_notify(?, ?)"};
    select.bind(1, channel).bind(2, payload).run();
}

std::vector<std::pair<std::int64_t, std::string>> events_after(Database& db, std::string_view node,
                                                               std::int64_t after) {
    // Ascending ids let the caller take the last id it handled as the `after` of its next call.
    Statement select{db, "SELECT id, payload FROM node_events WHERE node_id = ? AND id > ? ORDER BY id"};
    select.bind(1, node).bind(2, after);
    std::vector<std::pair<std::int64_t, std::string>> events;
    while (select.step()) {
        events.emplace_back(select.column_int(0), select.column_text(1));
    }
    return events;
}

std::vector<std::string> nodes_with_events_after(Database& db, std::int64_t after) {
    Statement select{db, "SELECT DISTINCT node_id FROM node_events WHERE id > ?"};
    select.bind(1, after);
    std::vector<std::string> nodes;
    while (select.step()) {
        nodes.push_back(select.column_text(0));
    }
    return nodes;
}

std::int64_t latest_event_id(Database& db) {
    // The aggregate gives one row even for an empty table, and coalesce turns its null into 0, so
    // the step needs no check.
    Statement select{db, "SELECT coalesce(max(id), 0) FROM node_events"};
    select.step();
    return select.column_int(0);
}

void remove_events_before(Database& db, std::int64_t before) {
    Statement remove{db, "DELETE FROM node_events WHERE created_at < ?"};
    remove.bind(1, before).run();
}

} // namespace corvana::server::cluster
