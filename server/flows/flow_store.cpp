/*
 * Each function builds one SQL statement, binds its values, and either reads rows into records or
 * reports what a write did. Reads of flows and runs share a SELECT prefix that already holds the
 * tenant condition, so callers append clauses and bind the tenant first. A flow row holds two
 * graphs: nodes and edges are the saved draft, published_nodes and published_edges the live copy,
 * and publish_flow copies the first over the second. Runs are inserted, claimed when they wait for
 * approval, and then overwritten with their outcome.
 */
#include "flows/flow_store.hpp"

#include <string>

namespace corvana::server::flows {

namespace {

using store::Statement;

// Ends inside the WHERE clause, so a caller appends AND conditions or ORDER BY, and parameter 1 is
// the tenant. The column order is a contract with read_flows, which reads by position; run_select
// and read_runs are tied in the same way.
constexpr std::string_view flow_select =
    "SELECT id, name, description, status, nodes, edges, updated_at, published_at FROM flows"
    " WHERE tenant_id = ?";

constexpr std::string_view run_select =
    "SELECT id, flow_id, session_id, trigger_text, status, reply, error, waiting_node, context, nodes,"
    " edges, created_at FROM flow_runs WHERE tenant_id = ?";

std::vector<Flow> read_flows(Statement& select) {
    std::vector<Flow> flows;
    while (select.step()) {
        Flow flow;
        flow.id = select.column_int(0);
        flow.form = {select.column_text(1), select.column_text(2), select.column_text(4),
                     select.column_text(5)};
        flow.published = select.column_text(3) == "published";
        flow.updated_at = select.column_int(6);
        // A flow that was never published has NULL here, and the field stays nullopt instead of
        // becoming 0.
        if (!select.column_is_null(7)) {
            flow.published_at = select.column_int(7);
        }
        flows.push_back(std::move(flow));
    }
    return flows;
}

std::vector<FlowRun> read_runs(Statement& select) {
    std::vector<FlowRun> runs;
    while (select.step()) {
        FlowRun run;
        run.id = select.column_int(0);
        run.flow_id = select.column_int(1);
        run.session_id = select.column_text(2);
        run.trigger_text = select.column_text(3);
        run.status = select.column_text(4);
        run.reply = select.column_text(5);
        run.error = select.column_text(6);
        run.waiting_node = select.column_text(7);
        run.context = select.column_text(8);
        run.nodes = select.column_text(9);
        run.edges = select.column_text(10);
        run.created_at = select.column_int(11);
        runs.push_back(std::move(run));
    }
    return runs;
}

// Both callers must select id, revision, nodes and edges in this order, since the row fills
// PublishedFlow's members by position.
std::vector<PublishedFlow> read_published(Statement& select) {
    std::vector<PublishedFlow> flows;
    while (select.step()) {
        flows.push_back(
            {select.column_int(0), select.column_int(1), select.column_text(2), select.column_text(3)});
    }
    return flows;
}

} // namespace

std::vector<Flow> all_flows(Database& db, TenantId tenant) {
    Statement select{db, std::string(flow_select) + " ORDER BY id"};
    select.bind(1, tenant.value);
    return read_flows(select);
}

std::optional<Flow> find_flow(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, std::string(flow_select) + " AND id = ?"};
    select.bind(1, tenant.value).bind(2, id);
    auto flows = read_flows(select);
    return flows.empty() ? std::nullopt : std::optional(std::move(flows.front()));
}

bool flow_exists(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, "SELECT 1 FROM flows WHERE tenant_id = ? AND id = ?"};
    select.bind(1, tenant.value).bind(2, id);
    return select.step();
}

// Status and the published columns are not named, so a new row takes the table's defaults for
// them.
std::int64_t insert_flow(Database& db, TenantId tenant, const FlowForm& form, std::int64_t now) {
    Statement insert{db,
                     "INSERT INTO flows (tenant_id, name, description, nodes, edges, created_at, updated_at)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant.value)
        .bind(2, form.name)
        .bind(3, form.description)
        .bind(4, form.nodes)
        .bind(5, form.edges)
        .bind(6, now)
        .bind(7, now);
    return insert.returned_id();
}

// The published columns keep their values, so a live flow goes on serving its last published graph
// while its draft is edited.
bool update_flow(Database& db, TenantId tenant, std::int64_t id, const FlowForm& form, std::int64_t now) {
    Statement update{db, "UPDATE flows SET name = ?, description = ?, nodes = ?, edges = ?, status = 'draft',"
                         " updated_at = ? WHERE id = ? AND tenant_id = ?"};
    update.bind(1, form.name)
        .bind(2, form.description)
        .bind(3, form.nodes)
        .bind(4, form.edges)
        .bind(5, now)
        .bind(6, id)
        .bind(7, tenant.value);
    update.run();
    // The count must be read straight after run, before another statement replaces it; 0 means no
    // row had both this id and this tenant.
    return db.changes() > 0;
}

// The right-hand sides of an UPDATE see the row as it was, so the draft is copied and the revision
// raised in one step: revision 2 becomes 3, even when the graph did not change. The graph is not
// checked here; a caller has to ask publish_fault first.
bool publish_flow(Database& db, TenantId tenant, std::int64_t id, std::int64_t now) {
    Statement update{
        db, "UPDATE flows SET status = 'published', published_nodes = nodes, published_edges = edges,"
            " published_revision = published_revision + 1, published_at = ?, updated_at = ?"
            " WHERE id = ? AND tenant_id = ?"};
    update.bind(1, now).bind(2, now).bind(3, id).bind(4, tenant.value);
    update.run();
    return db.changes() > 0;
}

// Filters on published_at and not on status, since an edited flow is a draft again but still has a
// live graph. Revision and id break ties between equal times, which keeps the order stable.
std::vector<PublishedFlow> published_flows(Database& db, TenantId tenant) {
    Statement select{db, "SELECT id, published_revision, published_nodes, published_edges FROM flows"
                         " WHERE tenant_id = ? AND published_at IS NOT NULL"
                         " ORDER BY published_at DESC, published_revision DESC, id DESC"};
    select.bind(1, tenant.value);
    return read_published(select);
}

std::optional<PublishedFlow> published_flow(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, "SELECT id, published_revision, published_nodes, published_edges FROM flows"
                         " WHERE tenant_id = ? AND id = ? AND published_at IS NOT NULL"};
    select.bind(1, tenant.value).bind(2, id);
    auto flows = read_published(select);
    return flows.empty() ? std::nullopt : std::optional(std::move(flows.front()));
}

// run.id and run.created_at are ignored: the table gives the id, and now gives both times. The
// graph is stored with the run, so later edits to the flow do not change the copy a waiting run
// keeps.
std::int64_t insert_run(Database& db, TenantId tenant, const FlowRun& run, std::int64_t now) {
    Statement insert{db, "INSERT INTO flow_runs (tenant_id, flow_id, session_id, trigger_text, status, reply,"
                         " error, waiting_node, context, nodes, edges, created_at, updated_at)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant.value)
        .bind(2, run.flow_id)
        .bind(3, run.session_id)
        .bind(4, run.trigger_text)
        .bind(5, run.status)
        .bind(6, run.reply)
        .bind(7, run.error)
        .bind(8, run.waiting_node)
        .bind(9, run.context)
        .bind(10, run.nodes)
        .bind(11, run.edges)
        .bind(12, now)
        .bind(13, now);
    return insert.returned_id();
}

std::vector<FlowRun> runs_of_flow(Database& db, TenantId tenant, std::int64_t flow_id, int limit) {
    Statement select{db, std::string(run_select) + " AND flow_id = ? ORDER BY id DESC LIMIT ?"};
    select.bind(1, tenant.value).bind(2, flow_id).bind(3, limit);
    return read_runs(select);
}

std::optional<FlowRun> find_run(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, std::string(run_select) + " AND id = ?"};
    select.bind(1, tenant.value).bind(2, id);
    auto runs = read_runs(select);
    return runs.empty() ? std::nullopt : std::optional(std::move(runs.front()));
}

// The status test sits in the WHERE clause, so checking and taking are one statement: the first
// caller turns pending_approval into running, and a second finds no matching row and gets false.
// An unknown id or another tenant's run gives false too.
bool claim_waiting_run(Database& db, TenantId tenant, std::int64_t id, std::int64_t now) {
    Statement update{db, "UPDATE flow_runs SET status = 'running', updated_at = ?"
                         " WHERE id = ? AND tenant_id = ? AND status = 'pending_approval'"};
    update.bind(1, now).bind(2, id).bind(3, tenant.value);
    update.run();
    return db.changes() > 0;
}

// Overwrites waiting_node and context along with the result, so outcome must be complete. The
// stored graph, session and trigger text stay as insert_run wrote them, and outcome.id is not
// used: the id parameter picks the row.
void update_run_outcome(Database& db, std::int64_t id, const FlowRun& outcome, std::int64_t now) {
    Statement update{db,
                     "UPDATE flow_runs SET status = ?, reply = ?, error = ?, waiting_node = ?, context = ?,"
                     " updated_at = ? WHERE id = ?"};
    update.bind(1, outcome.status)
        .bind(2, outcome.reply)
        .bind(3, outcome.error)
        .bind(4, outcome.waiting_node)
        .bind(5, outcome.context)
        .bind(6, now)
        .bind(7, id);
    update.run();
}

} // namespace corvana::server::flows
