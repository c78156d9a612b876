// The operation audit trail: what a console write and a sign-in leave behind, what leaves nothing,
// and that nothing can rewrite the trail.
#include "accounts_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;

// One row of audit_logs. The ids are optional because a failed sign-in has no user, and one with
// an unknown name has no tenant either.
struct Entry {
    std::int64_t id = 0;
    std::optional<std::int64_t> tenant_id;
    std::optional<std::int64_t> user_id;
    std::string username;
    std::string role;
    std::string module;
    std::string action;
    std::string detail;
    std::string path;
    std::string ip;
    std::int64_t created_at = 0;
};

// Returns the rows with an id above `after`, oldest first. Tests take last_entry_id() as a
// baseline, act, then call this, so entries left by the setup do not count.
std::vector<Entry> entries_after(TestServer& server, std::int64_t after) {
    return server.services().store.read([&](store::Database& db) {
        store::Statement select{
            db, "SELECT id, tenant_id, user_id, username, role, module, action, detail, path, ip,"
                " created_at FROM audit_logs WHERE id > ? ORDER BY id"};
        // Parameters are numbered from 1 but result columns from 0; the column indexes below must
        // follow the order of the SELECT list.
        select.bind(1, after);
        std::vector<Entry> entries;
        while (select.step()) {
            Entry entry;
            entry.id = select.column_int(0);
            entry.tenant_id = select.column_optional_int(1);
            entry.user_id = select.column_optional_int(2);
            entry.username = select.column_text(3);
            entry.role = select.column_text(4);
            entry.module = select.column_text(5);
            entry.action = select.column_text(6);
            entry.detail = select.column_text(7);
            entry.path = select.column_text(8);
            entry.ip = select.column_text(9);
            entry.created_at = select.column_int(10);
            entries.push_back(std::move(entry));
        }
        return entries;
    });
}

// Gives 0 for an empty table, where max(id) alone would be NULL, so the result can be passed to
// entries_after() in either case.
std::int64_t last_entry_id(TestServer& server) {
    return server.services().store.read([](store::Database& db) {
        store::Statement select{db, "SELECT coalesce(max(id), 0) FROM audit_logs"};
        // An aggregate without GROUP BY yields exactly one row, so the result of step() needs no
        // check.
        select.step();
        return select.column_int(0);
    });
}

// Unwraps the typed id, keeping "no tenant" as nullopt, so that it compares directly with
// Entry::tenant_id.
std::optional<std::int64_t> tenant_value(std::optional<auth::TenantId> tenant) {
    return tenant ? std::optional(tenant->value) : std::nullopt;
}

// Runs on a manual clock, which lets a test predict created_at to the second.
class AuditTest : public TenantApiTest {
  protected:
    AuditTest() : TenantApiTest(TestTime::manual) {}

    // Sends from `source` so that the recorded address is known to be the peer's own.
    http::Response send(Verb method, const std::string& target, const json& body, const std::string& token,
                        std::string_view source = "127.0.0.2") {
        return send_json(server, method, target, body, token, source);
    }

    // Creates a quick reply and returns its id. This is itself an audited write, so a caller that
    // counts entries has to take its baseline afterwards, unless this entry is the one under test.
    // EXPECT is used because GoogleTest's ASSERT macros work only in functions returning void.
    std::int64_t create_reply(const std::string& token) {
        const auto response = send(Verb::post, "/api/agent/quick-replies", {{"content", "您好"}}, token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response)["id"].get<std::int64_t>();
    }

    // Creates a ticket as the admin and returns its id; like create_reply(), it leaves an audit
    // entry of its own.
    std::int64_t create_ticket() {
        const auto response = send(Verb::post, "/api/tickets", {{"title", "退款未到账"}}, admin_token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response)["id"].get<std::int64_t>();
    }

    // Must stay above `operator_token`, whose initializer signs in with it.
    TestUser operator_ = accounts.superadmin();
    std::string operator_token = accounts.sign_in(operator_);
};

// Sends each audited request once and compares every column of the single entry it leaves. The
// table covers quick replies, tickets and password changes, with callers of three kinds: admin,
// agent and operator.
TEST_F(AuditTest, EachDeclaredWriteAppendsOneEntryForItsCaller) {
    struct Case {
        std::string name;
        Verb method;
        // Prepares what the request needs and gives its target.
        std::function<std::string()> target;
        json body;
        const TestUser* user;
        std::string module;
        std::string action;
        std::string detail; // empty: "METHOD path"
    };
    // Wraps a constant path as a function, so that fixed and prepared targets share one field
    // type.
    const auto fixed = [](std::string target) { return [target] { return target; }; };
    // Each call creates a fresh reply, so the delete case cannot take away what another case
    // needs.
    const auto reply = [this] {
        return "/api/agent/quick-replies/" + std::to_string(create_reply(admin_token));
    };
    const auto ticket = [this] { return "/api/tickets/" + std::to_string(create_ticket()); };
    const std::vector<Case> cases{
        {"create quick reply",
         Verb::post,
         fixed("/api/agent/quick-replies"),
         {{"content", "稍等"}},
         &admin,
         "quick_replies",
         "create",
         ""},
        {"rewrite quick reply",
         Verb::put,
         reply,
         {{"content", "请稍等"}},
         &admin,
         "quick_replies",
         "update",
         ""},
        {"toggle quick reply", Verb::put, reply, {{"active", false}}, &admin, "quick_replies", "update", ""},
        {"delete quick reply", Verb::delete_, reply, nullptr, &admin, "quick_replies", "delete", ""},
        {"seed default quick replies", Verb::post, fixed("/api/agent/quick-replies/seed-default"), nullptr,
         &admin, "quick_replies", "create", ""},
        {"create ticket",
         Verb::post,
         fixed("/api/tickets"),
         {{"title", "发票"}},
         &admin,
         "tickets",
         "create",
         ""},
        {"move ticket", Verb::put, ticket, {{"status", "processing"}}, &admin, "tickets", "update", ""},
        {"agent changes password",
         Verb::post,
         fixed("/api/profile/password"),
         {{"old_password", agent.password}, {"new_password", "新的密码123"}},
         &agent,
         "auth",
         "update",
         "修改密码"},
        {"operator changes password",
         Verb::post,
         fixed("/api/profile/password"),
         {{"old_password", operator_.password}, {"new_password", "新的密码456"}},
         &operator_,
         "auth",
         "update",
         "修改密码"},
    };
    // Keyed by address: the `user` pointers in the cases point at these same fixture members, so
    // at() finds the matching token.
    const std::map<const TestUser*, const std::string*> tokens{
        {&admin, &admin_token}, {&agent, &agent_token}, {&operator_, &operator_token}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves on a minute per case, so a timestamp kept from an earlier case would not match.
        clock.advance(std::chrono::seconds(60));
        // Has to run before the baseline is read: for "move ticket" it creates a ticket, whose own
        // entry would otherwise make two instead of one.
        const auto target = c.target();
        const auto before = last_entry_id(server);
        // The query string is added only to the request; `target` stays bare for the comparison
        // with the stored path.
        const auto response = send(c.method, target + "?from=console", c.body, *tokens.at(c.user));
        ASSERT_EQ(response.result(), Status::ok) << response.body();

        const auto entries = entries_after(server, before);
        // Stops here on a wrong count, as entries[0] would be out of bounds if nothing had been
        // written.
        ASSERT_EQ(entries.size(), 1U);
        const auto& entry = entries[0];
        EXPECT_EQ(entry.tenant_id, tenant_value(c.user->tenant_id));
        EXPECT_EQ(entry.user_id, c.user->id.value);
        EXPECT_EQ(entry.username, c.user->username);
        EXPECT_EQ(entry.role, auth::to_string(c.user->role));
        EXPECT_EQ(entry.module, c.module);
        EXPECT_EQ(entry.action, c.action);
        EXPECT_EQ(entry.path, target) << "without the query string";
        // Without a text of its own an entry describes the request, for example "POST
        // /api/tickets"; password changes carry a fixed phrase instead.
        EXPECT_EQ(entry.detail, c.detail.empty()
                                    ? std::string(boost::beast::http::to_string(c.method)) + " " + target
                                    : c.detail);
        EXPECT_EQ(entry.ip, "127.0.0.2");
        // The manual clock has not moved since the request, so reading it again gives the exact
        // expected second.
        EXPECT_EQ(entry.created_at, to_unix_seconds(clock.clock()()));
    }
}

TEST_F(AuditTest, RefusedWritesAndDeskActionsAppendNothing) {
    // These preparations are audited writes too, but each case below reads its own baseline after
    // them.
    const auto reply = create_reply(admin_token);
    const auto ticket = "/api/tickets/" + std::to_string(create_ticket());
    // Closes the ticket in advance, so that moving it to "processing" later is answered with 409.
    ASSERT_EQ(send(Verb::put, ticket, {{"status", "closed"}}, admin_token).result(), Status::ok);
    const auto reply_path = "/api/agent/quick-replies/" + std::to_string(reply);
    struct Case {
        std::string name;
        Verb method;
        std::string target;
        json body;
        // Empty means signed out.
        std::string token;
        Status status;
    };
    // The cases share one reply and run in order. The signed-out delete must be refused, or the
    // later "agent uses a quick reply" would no longer find its target.
    const std::vector<Case> cases{
        {"empty quick reply",
         Verb::post,
         "/api/agent/quick-replies",
         {{"content", ""}},
         admin_token,
         Status::bad_request},
        {"agent creates quick reply",
         Verb::post,
         "/api/agent/quick-replies",
         {{"content", "x"}},
         agent_token,
         Status::forbidden},
        {"signed out", Verb::delete_, reply_path, nullptr, "", Status::unauthorized},
        {"unknown quick reply", Verb::delete_, "/api/agent/quick-replies/999999", nullptr, admin_token,
         Status::not_found},
        {"unknown ticket",
         Verb::put,
         "/api/tickets/999999",
         {{"status", "processing"}},
         admin_token,
         Status::not_found},
        {"closed ticket taken up",
         Verb::put,
         ticket,
         {{"status", "processing"}},
         admin_token,
         Status::conflict},
        {"wrong old password",
         Verb::post,
         "/api/profile/password",
         {{"old_password", "不对"}, {"new_password", "新的密码123"}},
         agent_token,
         Status::bad_request},
        // The workbench's desk actions are agents at work, not console writes.
        {"agent uses a quick reply", Verb::post, reply_path + "/use", nullptr, agent_token, Status::ok},
        {"agent sets presence",
         Verb::post,
         "/api/agent/status",
         {{"status", "busy"}},
         agent_token,
         Status::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = last_entry_id(server);
        const auto response = send(c.method, c.target, c.body, c.token);
        // Checking the status first shows that the request ended for the intended reason; the
        // missing entry alone would not tell a 403 from a 404. The two desk actions succeed with
        // 200 and still must leave nothing.
        ASSERT_EQ(response.result(), c.status) << response.body();
        EXPECT_TRUE(entries_after(server, before).empty());
    }
}

TEST_F(AuditTest, SignInsAreRecordedWithoutPasswords) {
    const auto sign_in = [&](const std::string& username, const std::string& password) {
        return send(Verb::post, "/api/login", {{"username", username}, {"password", password}}, "",
                    "127.0.0.3");
    };
    const auto before = last_entry_id(server);
    ASSERT_EQ(sign_in(agent.username, agent.password).result(), Status::ok);
    ASSERT_EQ(sign_in(agent.username, "猜的密码-1").result(), Status::bad_request);
    // Longer than what is stored: of these 100 characters the entry keeps the first 64.
    const std::string long_name(100, 'n');
    ASSERT_EQ(sign_in(long_name, "猜的密码-2").result(), Status::bad_request);
    ASSERT_EQ(sign_in(operator_.username, "猜的密码-3").result(), Status::bad_request);

    const auto entries = entries_after(server, before);
    // One entry per attempt, successful or not. The count must hold before the loop below indexes
    // both lists in parallel.
    ASSERT_EQ(entries.size(), 4U);
    struct Expected {
        std::optional<std::int64_t> tenant_id;
        std::optional<std::int64_t> user_id;
        std::string username;
        std::string role;
        std::string detail;
    };
    // A failed attempt on a known tenant account records the tenant, but neither user id nor role,
    // since nobody was authenticated. For an unknown name, and for the operator's, the tenant is
    // missing as well.
    const std::vector<Expected> expected{
        {tenant.value, agent.id.value, agent.username, "agent", "登录成功"},
        {tenant.value, std::nullopt, agent.username, "", "登录失败"},
        {std::nullopt, std::nullopt, std::string(64, 'n'), "", "登录失败"},
        {std::nullopt, std::nullopt, operator_.username, "", "登录失败"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].tenant_id, expected[i].tenant_id);
        EXPECT_EQ(entries[i].user_id, expected[i].user_id);
        EXPECT_EQ(entries[i].username, expected[i].username);
        EXPECT_EQ(entries[i].role, expected[i].role);
        EXPECT_EQ(entries[i].detail, expected[i].detail);
        EXPECT_EQ(entries[i].module, "auth");
        EXPECT_EQ(entries[i].action, "login");
        EXPECT_EQ(entries[i].path, "/api/login");
        EXPECT_EQ(entries[i].ip, "127.0.0.3");
    }

    // No column of any entry holds a password, right or wrong, nor a token.
    const auto all = server.services().store.read([](store::Database& db) {
        // The two databases name the same aggregate differently; both take the value and a
        // separator.
        const std::string joined = db.dialect() == store::Dialect::postgresql ? "string_agg" : "group_concat";
        // Joins the text columns of all rows into one string, so each secret needs a single
        // search. The nullable ids are left out: in SQL, NULL || text is NULL, and the aggregate
        // would skip that whole row.
        store::Statement select{db, "SELECT " + joined +
                                        "(username || role || module || action || detail || path || ip, '|')"
                                        " FROM audit_logs"};
        select.step();
        return select.column_text(0);
    });
    // "猜的密码" is the common beginning of the three guessed passwords, so one search covers them
    // all.
    for (const auto& secret : {agent.password, admin.password, operator_.password, std::string("猜的密码"),
                               admin_token, agent_token}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

TEST_F(AuditTest, ThrottledSignInsAppendNothing) {
    const auto attempt = [&] {
        return post_json(server, "/api/login", {{"username", agent.username}, {"password", "猜的密码"}})
            .result();
    };
    // The condition does the work: it keeps guessing until an answer is something other than 400.
    // The bound of 50 keeps the test finite should throttling never start.
    for (int i = 0; i < 50 && attempt() == Status::bad_request; ++i) {
    }
    // Read only now, because the guesses answered with 400 do leave entries.
    const auto before = last_entry_id(server);
    for (int i = 0; i < 5; ++i) {
        // Confirms that each attempt is still throttled, so the empty trail below is not due to
        // some other refusal.
        ASSERT_EQ(attempt(), Status::too_many_requests);
    }
    EXPECT_TRUE(entries_after(server, before).empty());
}

// Performs the same write under two tenants and relies on id order: the first entry belongs to the
// fixture's tenant, the second to the new one.
TEST_F(AuditTest, EachTenantsEntriesCarryItsOwnTenant) {
    const auto other = accounts.tenant();
    const auto other_admin = accounts.user(other, auth::Role::admin);
    const auto other_token = accounts.sign_in(other_admin);

    const auto before = last_entry_id(server);
    create_reply(admin_token);
    create_reply(other_token);
    const auto entries = entries_after(server, before);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].tenant_id, tenant.value);
    EXPECT_EQ(entries[0].username, admin.username);
    EXPECT_EQ(entries[1].tenant_id, other.value);
    EXPECT_EQ(entries[1].username, other_admin.username);
}

TEST_F(AuditTest, TheDatabaseRefusesToRewriteTheTrailYetLetsTenantsAndUsersGo) {
    // Puts at least one row into the trail; on an empty table an UPDATE or DELETE would touch
    // nothing and might pass without an error.
    create_reply(admin_token);
    // Counts all rows regardless of tenant, so it still works once the tenant itself is gone.
    const auto count = [&] {
        return server.services().store.read([](store::Database& db) {
            store::Statement select{db, "SELECT count(*) FROM audit_logs"};
            select.step();
            return select.column_int(0);
        });
    };
    const auto entries = count();
    ASSERT_GT(entries, 0);
    std::vector<std::string> rewrites{"UPDATE audit_logs SET detail = '改过'",
                                      "UPDATE audit_logs SET tenant_id = NULL", "DELETE FROM audit_logs",
                                      "DELETE FROM audit_logs WHERE id = 1"};
    // SQLite has no TRUNCATE statement, so this one is tried on PostgreSQL only.
    if (server.services().store.dialect() == store::Dialect::postgresql) {
        rewrites.emplace_back("TRUNCATE audit_logs");
    }
    for (const auto& sql : rewrites) {
        SCOPED_TRACE(sql);
        // Each statement gets its own write() call, so one refusal does not keep the next from
        // being tried.
        EXPECT_THROW(server.services().store.write([&](store::Database& db) { db.execute(sql); }),
                     store::DatabaseError);
    }

    // Removing a user or a whole tenant keeps the entries that name them.
    server.services().store.write([&](store::Database& db) {
        // The agent goes first, on its own, and then the tenant, so both kinds of removal are
        // exercised against existing entries.
        store::Statement remove{db, "DELETE FROM users WHERE id = ?"};
        remove.bind(1, agent.id.value).run();
    });
    server.services().store.write([&](store::Database& db) {
        store::Statement remove{db, "DELETE FROM tenants WHERE id = ?"};
        remove.bind(1, tenant.value).run();
    });
    // Equal to the count taken at the start, which covers both the refused rewrites and the two
    // removals.
    EXPECT_EQ(count(), entries);
}

TEST_F(AuditTest, AnEntryThatCannotBeWrittenLeavesTheAnswerAlone) {
    // Makes every later insert into audit_logs fail through a BEFORE INSERT trigger. SQLite can
    // raise the error within the trigger body; PostgreSQL needs a function for it, created first
    // in the same script.
    server.services().store.write([](store::Database& db) {
        if (db.dialect() == store::Dialect::sqlite) {
            db.execute(
                "CREATE TRIGGER audit_logs_broken BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, "
                "'disk full'); END;");
        } else {
            db.execute("CREATE FUNCTION audit_logs_broken() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION 'disk full'; END; $$;"
                       "CREATE TRIGGER audit_logs_broken BEFORE INSERT ON audit_logs"
                       " FOR EACH ROW EXECUTE FUNCTION audit_logs_broken();");
        }
    });
    // create_reply() itself expects a 200, so a failed audit insert that spoiled the answer would
    // show up here.
    const auto id = create_reply(admin_token);
    // Reads the list back to prove that the reply was really stored, and not rolled back together
    // with its audit entry.
    const auto listed = json_of(get_as(server, "/api/agent/quick-replies?all=1", admin_token));
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_FALSE(accounts.sign_in(agent).empty()) << "a sign-in still succeeds";
}

} // namespace
} // namespace corvana::server::testing
