// The whole access surface, walked from the router's own list of routes: each route is declared
// open on purpose or admits named roles; a guarded route refuses callers without a live sign-in
// (401) and every role it does not admit (403); and a route that names a record answers another
// tenant's staff 404 and changes nothing. A new route is covered here without editing this file,
// except that a new kind of record in a path needs its line in `records`.
#include "accounts_fixture.hpp"
#include "flows/flow_store.hpp"
#include "routes.hpp"
#include "store/database.hpp"
#include "test_database.hpp"
#include "ws_client.hpp"

#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;

// A record of one tenant that routes name in their path, after the path's `prefix`.
struct RecordKind {
    // Compared for equality with what record_prefix returns, so it must start and end with a slash
    // and match the route's pattern up to the parameter.
    std::string prefix;
    // Makes one for tenant A and answers its id.
    std::function<std::string(const TenantSide&)> create;
    // What tenant A's administrator sees of it, to tell whether it changed.
    std::function<std::string(const TenantSide&, const std::string& id)> view;
    // A body that the routes writing such a record would take: the refusal must not come from it.
    json change = json::object();
};

// Path parameters that name no record of a tenant.
const std::set<std::string> not_records{"{platform}", "{order_no}", "{name}", "{key}"};

// Looks at the first character only, so a segment counts as a parameter as soon as it opens with a
// brace.
bool is_parameter(std::string_view segment) {
    return segment.starts_with('{');
}

// Splits on slashes and drops empty pieces, so the leading slash yields no segment:
// "/api/tickets/{id}" gives "api", "tickets" and "{id}".
std::vector<std::string> segments_of(const std::string& pattern) {
    std::vector<std::string> segments;
    std::stringstream stream{pattern};
    for (std::string segment; std::getline(stream, segment, '/');) {
        if (!segment.empty()) {
            segments.push_back(segment);
        }
    }
    return segments;
}

// The pattern with each parameter filled in: the record's id where it names one, else "1".
std::string target_of(const std::string& pattern, const std::string& record_id = "1") {
    // Rebuilds the path segment by segment. With record_id "7", "/api/tickets/{id}" becomes
    // "/api/tickets/7", while a parameter listed in `not_records` becomes "1" whatever the id is.
    // If a pattern held two record parameters, both would get the same id.
    std::string target;
    for (const auto& segment : segments_of(pattern)) {
        target += "/" + (!is_parameter(segment)          ? segment
                         : not_records.contains(segment) ? std::string("1")
                                                         : record_id);
    }
    return target;
}

// The parameter that names a record, if any: the first that is not in `not_records`.
std::optional<std::string> record_prefix(const std::string& pattern) {
    // Collects the segments passed so far, so the result is the path before the record's parameter
    // plus a slash: "/api/tickets/{id}/x" gives "/api/tickets/". A parameter from `not_records` is
    // passed over and stays in the prefix with its braces.
    std::string prefix;
    for (const auto& segment : segments_of(pattern)) {
        if (is_parameter(segment) && !not_records.contains(segment)) {
            return prefix + "/";
        }
        prefix += "/" + segment;
    }
    // No segment names a record, so the isolation test has nothing to probe on this route and
    // skips it.
    return std::nullopt;
}

// Holds two tenants with an administrator and an agent each, and the list of declared routes that
// the tests walk. Requests go to the running `server`; the second router built here only supplies
// the routes and their access declarations, so both come from the same make_api_router and cannot
// drift from a hand-written list.
class AccessMatrixTest : public ApiTest {
  protected:
    AccessMatrixTest() {
        // Passing `table` has the router record each route's access declaration while it is built,
        // so the table must be filled here before any test reads it.
        table_router = make_api_router(server.services(), &table);
        const auto make_side = [&](std::string_view label) {
            // The label goes into the tenant's name, which keeps the two tenants' names apart.
            const auto tenant = accounts.tenant("访问" + std::string(label));
            return TenantSide{tenant, accounts.tenant_name(tenant), accounts.user(tenant, auth::Role::admin),
                              accounts.user(tenant, auth::Role::agent)};
        };
        a = make_side("甲");
        b = make_side("乙");
    }

    // Matches on method and pattern together, because one pattern may be declared for several
    // methods with different roles. The pointer leads into `table` and holds only while the table
    // is left unchanged; a route without a declaration gives nullptr.
    const auth::RouteAccess* declaration_of(const http::RouteEntry& route) const {
        for (const auto& declared : table) {
            if (declared.method == route.method && declared.pattern == route.pattern) {
                return &declared;
            }
        }
        return nullptr;
    }

    // Ends the user's sign-ins the way the server does: expired, or gone from the table.
    void run_sql(const std::string& sql, std::int64_t user) {
        // Writes straight to the store, so no endpoint has to exist for the state a test needs.
        // The statement must have exactly one parameter, the user's id.
        server.services().store.write([&](store::Database& db) {
            store::Statement statement{db, sql};
            statement.bind(1, user).run();
        });
    }

    // One line per record prefix, looked up by exact prefix. The lambdas capture the fixture by
    // reference, so the list must not outlive the test. Each `create` makes a new record on every
    // call, and each `view` must return the same text as long as the record is unchanged, since
    // the test compares two views as strings.
    std::vector<RecordKind> records() {
        return {
            {"/api/agent/sessions/",
             [&](const TenantSide& side) {
                 // The visitor chooses the tenant through `company_id`. The id is the session id
                 // as the server gives it, which is why RecordKind passes ids as strings rather
                 // than numbers.
                 return start_conversation({{"client_id", "c-matrix"},
                                            {"company_id", side.tenant.value},
                                            {"customer_name", "矩阵访客"}});
             },
             [&](const TenantSide& side, const std::string& id) {
                 return get_json("/api/agent/sessions/" + id + "/history", accounts.sign_in(side.admin))
                     .dump();
             }},
            {"/api/tickets/",
             [&](const TenantSide& side) {
                 const auto created =
                     send(Verb::post, "/api/tickets", {{"title", "矩阵工单"}}, accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string& id) {
                 return get_json("/api/tickets/" + id, accounts.sign_in(side.admin)).dump();
             },
             {{"status", "processing"}}},
            {"/api/agent/quick-replies/",
             [&](const TenantSide& side) {
                 const auto created = send(Verb::post, "/api/agent/quick-replies", {{"content", "矩阵话术"}},
                                           accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 // This view ignores the id and returns the tenant's whole list, so an edit, a
                 // removal or an added entry all show up as a difference. Several of the kinds
                 // below do the same.
                 return get_json("/api/agent/quick-replies?all=1", accounts.sign_in(side.admin)).dump();
             },
             {{"content", "改写的话术"}}},
            {"/api/bots/",
             [&](const TenantSide& side) {
                 const auto created =
                     send(Verb::post, "/api/bots", {{"name", "矩阵机器人"}}, accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 return get_json("/api/bots", accounts.sign_in(side.admin)).dump();
             },
             {{"name", "改写的机器人"}}},
            {"/api/transfer-rules/",
             [&](const TenantSide& side) {
                 const auto created = send(Verb::post, "/api/transfer-rules",
                                           {{"name", "矩阵规则"}, {"rule_type", "explicit_request"}},
                                           accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 return get_json("/api/transfer-rules", accounts.sign_in(side.admin)).dump();
             },
             {{"name", "改写的规则"}, {"rule_type", "explicit_request"}}},
            {"/api/admin/sensitive/",
             [&](const TenantSide& side) {
                 const auto created =
                     send(Verb::post, "/api/admin/sensitive", {{"word", "矩阵敏感词"}, {"action", "block"}},
                          accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 return get_json("/api/admin/sensitive", accounts.sign_in(side.admin)).dump();
             }},
            {"/api/admin/knowledge/",
             [&](const TenantSide& side) {
                 const auto created =
                     send(Verb::post, "/api/admin/knowledge",
                          {{"question", "矩阵问题"}, {"answer", "矩阵答案"}}, accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 return get_json("/api/admin/knowledge", accounts.sign_in(side.admin)).dump();
             },
             {{"question", "改写的问题"}, {"answer", "改写的答案"}}},
            {"/api/admin/knowledge/miss/",
             [&](const TenantSide& side) {
                 // Goes directly into the table through `inserted`, whose single parameter is the
                 // tenant's id; RETURNING hands back the new row's id.
                 return inserted(side, "INSERT INTO knowledge_misses (tenant_id, question, created_at)"
                                       " VALUES (?, '矩阵未命中', 0) RETURNING id");
             },
             [&](const TenantSide& side, const std::string&) {
                 // Joins the list of misses with the knowledge list, so a request that altered
                 // either of them would change the view.
                 return get_json("/api/admin/knowledge/miss", accounts.sign_in(side.admin)).dump() +
                        get_json("/api/admin/knowledge", accounts.sign_in(side.admin)).dump();
             }},
            {"/api/templates/mine/",
             [&](const TenantSide& side) {
                 const auto created = send(Verb::post, "/api/templates/mine", {{"name", "矩阵模板"}},
                                           accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 return get_json("/api/templates/mine", accounts.sign_in(side.admin)).dump();
             }},
            {"/api/templates/shared/",
             [&](const TenantSide& side) {
                 // The template is created under "mine" and never published, then addressed
                 // through the "shared" prefix. Another tenant must get 404 for it there, just as
                 // for a record that does not exist.
                 const auto created = send(Verb::post, "/api/templates/mine", {{"name", "未发布模板"}},
                                           accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 // The owner reads the template back through "mine", because it was not published.
                 return get_json("/api/templates/mine", accounts.sign_in(side.admin)).dump();
             }},
            {"/api/flows/",
             [&](const TenantSide& side) {
                 // json::array keeps the single start node inside a list; the inner braces build
                 // the node object itself.
                 const auto created =
                     send(Verb::post, "/api/flows",
                          {{"name", "矩阵流程"}, {"nodes", json::array({{{"id", "s"}, {"type", "start"}}})}},
                          accounts.sign_in(side.admin));
                 return std::to_string(json_of(created)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 return get_json("/api/flows", accounts.sign_in(side.admin)).dump();
             },
             {{"name", "改写的流程"}, {"text", "矩阵消息"}}},
            {"/api/flows/runs/",
             [&](const TenantSide& side) {
                 // Uses the flow service directly instead of HTTP, since a run has to be started
                 // and not just saved. The flow has a start node joined by one edge to an approval
                 // node, which is what the `approved` member of the change body is about.
                 auto& flows = server.services().flows;
                 const auto flow = flows.create(
                     caller_of(side.admin),
                     {"矩阵审批", "", R"([{"id":"s","type":"start"},{"id":"a","type":"approval"}])",
                      R"([{"id":"e","source":"s","target":"a","label":""}])"});
                 flows.run_triggered(side.tenant, flow, "矩阵");
                 // The flow was created a few lines above, so its list of runs holds nothing older
                 // than the run just triggered. If no run was recorded, at(0) throws and the test
                 // fails here.
                 return std::to_string(flows.runs(caller_of(side.admin), flow).at(0).id);
             },
             [&](const TenantSide& side, const std::string& id) {
                 // Compares the run's status alone, read from the store under the owner's tenant.
                 // The id must be numeric, because std::stoll throws on anything else.
                 return server.services().store.read([&](store::Database& db) {
                     return flows::find_run(db, side.tenant, std::stoll(id))->status;
                 });
             },
             {{"approved", true}}},
            {"/api/intents/samples/",
             [&](const TenantSide& side) {
                 const auto token = accounts.sign_in(side.admin);
                 // A sample belongs to an intent, so the category must be created first; its id is
                 // passed on as the JSON value that the server answered with.
                 const auto intent =
                     send(Verb::post, "/api/intents/categories", {{"name", "矩阵意图"}}, token);
                 const auto sample =
                     send(Verb::post, "/api/intents/samples",
                          {{"intent_id", json_of(intent)["id"]}, {"text", "矩阵样本"}}, token);
                 return std::to_string(json_of(sample)["id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string&) {
                 const auto token = accounts.sign_in(side.admin);
                 std::string samples;
                 for (const auto& intent : get_json("/api/intents/categories", token)["items"]) {
                     samples +=
                         get_json("/api/intents/samples?intent_id=" + intent["id"].dump(), token).dump();
                 }
                 return samples;
             }},
            {"/api/tasks/",
             [&](const TenantSide& side) {
                 const auto started = send(Verb::post, "/api/intents/train", {{"backend", "bert_crf"}},
                                           accounts.sign_in(side.admin));
                 // The training endpoint names the new record `task_id`, where the other creation
                 // endpoints used here answer `id`.
                 return std::to_string(json_of(started)["task_id"].get<std::int64_t>());
             },
             [&](const TenantSide& side, const std::string& id) {
                 return get_json("/api/tasks/" + id, accounts.sign_in(side.admin)).dump();
             }},
            {"/api/analytics/suggestions/",
             [&](const TenantSide& side) {
                 // The key ends in the number of suggestions already stored, so repeated calls get
                 // different keys: "矩阵建议0" on an empty table, then "矩阵建议1". An aggregate without
                 // GROUP BY yields one row even when the table is empty, so the first insert works
                 // too.
                 return inserted(side, "INSERT INTO knowledge_suggestions (tenant_id, question, question_key,"
                                       " frequency, period_start, created_at, updated_at)"
                                       " SELECT ?, '矩阵建议', '矩阵建议' || count(*), 3, 0, 0, 0"
                                       " FROM knowledge_suggestions RETURNING id");
             },
             [&](const TenantSide& side, const std::string&) {
                 return get_json("/api/analytics/suggestions", accounts.sign_in(side.admin)).dump();
             }},
            {"/api/flows/schedules/",
             [&](const TenantSide& side) { return std::to_string(trigger_of(side).first); },
             [&](const TenantSide& side, const std::string&) { return triggers_of(side); },
             {{"cron", "0 8 * * *"}}},
        };
    }

    // A timed trigger of the tenant's, straight in its table: its id and its flow's.
    std::pair<std::int64_t, std::int64_t> trigger_of(const TenantSide& side) {
        // Must equal the flow_id written as a literal in the SQL below, because the returned pair
        // reports it as the trigger's flow.
        constexpr std::int64_t flow = 1;
        // The stored schedule is '0 9 * * *', while the change body for this kind sends '0 8 * *
        // *', so an update that got through would be visible in the cron column.
        const auto id =
            inserted(side, "INSERT INTO flow_triggers (tenant_id, flow_id, name, cron, schedule_from,"
                           " created_at, updated_at) VALUES (?, 1, '矩阵定时任务', '0 9 * * *', 0, 0, 0)"
                           " RETURNING id");
        return {std::stoll(id), flow};
    }

    std::string triggers_of(const TenantSide& side) {
        return server.services().store.read([&](store::Database& db) {
            // Ordering by id keeps the text stable between two calls, and COALESCE writes 0 for a
            // trigger that has not run yet, so a run in between would also show.
            store::Statement select{db, "SELECT id, flow_id, name, cron, enabled, COALESCE(last_run_at, 0)"
                                        " FROM flow_triggers WHERE tenant_id = ? ORDER BY id"};
            select.bind(1, side.tenant.value);
            std::string rows;
            while (select.step()) {
                // The bound must match the number of columns selected above; a column added to the
                // query is not compared until this count grows with it.
                for (int column = 0; column < 6; ++column) {
                    rows += select.column_text(column) + ",";
                }
                rows += "\n";
            }
            return rows;
        });
    }

    // A row of the tenant's that no route creates; `sql` binds the tenant's id as ?1.
    std::string inserted(const TenantSide& side, const std::string& sql) {
        // The statement must end in RETURNING id, as returned_id reads the new row's id from it.
        // The number is turned into text to fit into a path.
        return std::to_string(server.services().store.write([&](store::Database& db) {
            store::Statement insert{db, sql};
            insert.bind(1, side.tenant.value);
            return insert.returned_id();
        }));
    }

    // Declared before `table_router`, which was given its address, so it is constructed earlier
    // and destroyed later than the router.
    auth::AccessTable table;
    // Serves no requests in these tests; it is asked only for its list of routes.
    http::Router table_router;
    // Owns the records that the isolation test creates and views.
    TenantSide a;
    // Its staff ask for the records of `a` and must not find them.
    TenantSide b;
};

// Compares what the router really serves with what was declared, so a route registered without
// going through the guard's declarations fails here.
TEST_F(AccessMatrixTest, EveryRouteIsDeclaredOpenOrGuarded) {
    const auto routes = table_router.routes();
    // Without this an empty route list would let the loop below pass without checking anything.
    ASSERT_FALSE(routes.empty());
    for (const auto& route : routes) {
        const auto* declared = declaration_of(route);
        EXPECT_NE(declared, nullptr) << route.pattern << " is neither declared open nor given roles";
        // Unset roles mean the route is open on purpose. A set that contains none of the known
        // roles would lock everybody out, which counts as a mistake in the declaration. The null
        // check comes first because EXPECT_NE does not stop the test.
        if (declared != nullptr && declared->roles) {
            EXPECT_TRUE(std::ranges::any_of(auth::all_roles,
                                            [&](auth::Role role) { return declared->roles->contains(role); }))
                << route.pattern << " admits no role";
        }
    }
    std::cout << auth::format_access_table(table);
}

// Sends each guarded route a series of callers. Those without a live sign-in must get 401,
// signed-in roles outside the declared set 403, and admitted roles anything but those two. The
// same tokens serve the whole loop, so later routes rely on no earlier request having ended these
// sign-ins.
TEST_F(AccessMatrixTest, GuardedRoutesRefuseEveryCallerTheyDoNotAdmit) {
    const auto superadmin = accounts.superadmin();
    const std::map<auth::Role, std::string> tokens{{auth::Role::agent, accounts.sign_in(a.agent)},
                                                   {auth::Role::admin, accounts.sign_in(a.admin)},
                                                   {auth::Role::superadmin, accounts.sign_in(superadmin)}};
    // A separate user, because the update below hits all tokens of the user it names; using
    // `a.admin` would also end the administrator's sign-in needed in `tokens`.
    const auto expired_user = accounts.user(a.tenant, auth::Role::admin);
    const auto expired = accounts.sign_in(expired_user);
    // The row stays in place with an expiry long past, which tests the expiry check; the deleted
    // row below tests a token that is not known at all.
    run_sql("UPDATE tokens SET expires_at = 1 WHERE user_id = ?", expired_user.id.value);
    const auto revoked_user = accounts.user(a.tenant, auth::Role::admin);
    const auto revoked = accounts.sign_in(revoked_user);
    run_sql("DELETE FROM tokens WHERE user_id = ?", revoked_user.id.value);
    // A visitor's session id is a real identifier the server issued, yet sent as a staff token it
    // must count as no sign-in.
    const auto visitor = start_conversation({{"client_id", "c-matrix"}, {"company_id", a.tenant.value}});

    for (const auto& declared : table) {
        if (!declared.roles) {
            continue;
        }
        // Fills every parameter with "1", whether or not such a record exists. The body sent is an
        // empty object too, so a refusal must be decided before the record is looked up or the
        // body is checked.
        const auto target = target_of(declared.pattern);
        SCOPED_TRACE(std::string(http::bhttp::to_string(declared.method)) + " " + target);
        for (const auto& [who, token] :
             {std::pair{"nobody", std::string()}, std::pair{"an expired sign-in", expired},
              std::pair{"a revoked sign-in", revoked}, std::pair{"a visitor's session", visitor}}) {
            EXPECT_EQ(send(declared.method, target, json::object(), token).result(), Status::unauthorized)
                << who;
        }
        for (const auto& [role, token] : tokens) {
            const auto status = send(declared.method, target, json::object(), token).result();
            // An admitted caller may still get 404 or 400 for the made-up id and empty body, so
            // only the two access refusals are ruled out.
            if (declared.roles->contains(role)) {
                EXPECT_NE(status, Status::unauthorized) << auth::to_string(role);
                EXPECT_NE(status, Status::forbidden) << auth::to_string(role);
            } else {
                EXPECT_EQ(status, Status::forbidden) << auth::to_string(role);
            }
        }
    }
}

// For each guarded route that names a record, tenant A makes one and B's admitted staff request it
// with a body the route would accept. The answer must be 404, not 403, so that B cannot tell the
// record exists, and A's view must stay the same.
TEST_F(AccessMatrixTest, ARecordOfOneTenantIsNotFoundByAnotherAndStaysAsItWas) {
    const auto kinds = records();
    // Leaves out the superadmin, who belongs to no tenant and so is not another tenant's staff.
    const std::map<auth::Role, std::string> tenant_b{{auth::Role::agent, accounts.sign_in(b.agent)},
                                                     {auth::Role::admin, accounts.sign_in(b.admin)}};
    for (const auto& declared : table) {
        const auto prefix = record_prefix(declared.pattern);
        if (!declared.roles || !prefix) {
            continue;
        }
        // Looks for an exact match, so "/api/admin/knowledge/miss/" is never taken for the shorter
        // "/api/admin/knowledge/".
        const auto kind = std::ranges::find(kinds, *prefix, &RecordKind::prefix);
        // Stops the test rather than skipping the route, so a new kind of record cannot go
        // unchecked; it also guards the dereference of `kind` below.
        ASSERT_NE(kind, kinds.end()) << declared.pattern << " names a record with no line in records()";
        // A new record for every route and method, so the outcome on one route cannot influence
        // the next.
        const auto id = kind->create(a);
        const auto before = kind->view(a, id);
        const auto target = target_of(declared.pattern, id);
        for (const auto& [role, token] : tenant_b) {
            // Roles the route does not admit get 403 before any record is looked up; the test
            // above covers them.
            if (!declared.roles->contains(role)) {
                continue;
            }
            SCOPED_TRACE(std::string(http::bhttp::to_string(declared.method)) + " " + target +
                         " as tenant B's " + std::string(auth::to_string(role)));
            const auto response = send(declared.method, target, kind->change, token);
            EXPECT_EQ(response.result(), Status::not_found) << response.body();
            // Compared after each role's request, so the trace names the role whose request made
            // the change.
            EXPECT_EQ(kind->view(a, id), before);
        }
    }
}

// Two servers share one database. The disabling is written through the first, while the agent's
// channel is open on the second, so the change has to take effect across nodes. It must end
// requests, the open channel, new channels and password sign-ins alike.
TEST(DisabledStaffTest, LoseTheirSignInsAndLiveChannelsOnEveryNode) {
    struct Case {
        const char* name;
        const char* disable; // SQL with the tenant's and the agent's ids as ?1 and ?2
        const char* enable;
        const char* refusal;
    };
    // Conditions such as "?2 > 0" hold for every positive id and change nothing in the result.
    // They are there so that each statement contains both parameters, since `run` binds both ids
    // for every case.
    const Case cases[] = {
        {"a disabled tenant", "UPDATE tenants SET status = 'disabled' WHERE id = ?1 AND ?2 > 0",
         "UPDATE tenants SET status = 'enabled' WHERE id = ?1 AND ?2 > 0", "企业已停用，无法登录"},
        {"a disabled agent", "UPDATE users SET active = 0 WHERE id = ?2 AND ?1 > 0",
         "UPDATE users SET active = 1 WHERE id = ?2 AND ?1 > 0", "账号已停用，无法登录"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Directory, database and servers are made anew for each case. Their order matters: locals
        // are destroyed in reverse, so the channel goes before the servers and the servers before
        // the database and its directory.
        const TempDir dir;
        const TestDatabase database{dir.path() / store::database_file_name};
        TestServerOptions options;
        options.database_url = database.url();
        TestServer node_a{options};
        TestServer node_b{options};
        AccountsFixture accounts{node_a};
        const auto tenant = accounts.tenant();
        const auto agent = accounts.user(tenant, auth::Role::agent);
        const auto token = accounts.sign_in(agent);
        // Opened before the agent is disabled, and on the other node than the one that writes the
        // change.
        WsClient channel{node_b.port(), "/api/agent/ws/agent?token=" + token};
        const auto run = [&](const char* sql) {
            node_a.services().store.write([&](store::Database& db) {
                store::Statement statement{db, sql};
                statement.bind(1, tenant.value).bind(2, agent.id.value).run();
            });
        };

        run(c.disable);
        for (auto* node : {&node_a, &node_b}) {
            EXPECT_EQ(get_as(*node, "/api/agent/sessions", token).result(), Status::unauthorized);
        }
        // 1008 is the WebSocket close code for a policy violation; it shows that the server ended
        // the channel on purpose rather than losing the connection.
        EXPECT_EQ(channel.close_code(), 1008);
        EXPECT_THROW(WsClient(node_b.port(), "/api/agent/ws/agent?token=" + token), std::exception);
        // The username and password are still correct, so the answer is 403 with the reason,
        // unlike the 401 that the old token receives.
        const auto refused =
            post_json(node_b, "/api/login", {{"username", agent.username}, {"password", agent.password}});
        EXPECT_EQ(refused.result(), Status::forbidden);
        EXPECT_EQ(json_of(refused)["detail"], c.refusal);

        run(c.enable);
        // The old token works again without a new sign-in, so disabling must suspend the sign-in
        // and not delete its token.
        EXPECT_EQ(get_as(node_b, "/api/agent/sessions", token).result(), Status::ok);
    }
}

} // namespace
} // namespace corvana::server::testing
