// Tickets: the rules of moving between statuses, and over HTTP creating, finding, following and
// closing them, their deadlines, their link to a conversation, who may change them, and what
// another tenant reaches; and a customer's tickets as the customer profile reads them.
#include "accounts_fixture.hpp"
#include "tickets/ticket_store.hpp"
#include "tickets/transitions.hpp"

#include <gtest/gtest.h>
#include <map>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;
using tickets::TicketStatus;
using namespace std::chrono_literals;

// Sixteen rows cover the full square of four statuses, so a new status needs its own row and
// column here. Staying put counts as an update from any status, processing can be entered only
// from open, and a closed or resolved ticket has to be reopened before it is worked on again. An
// empty action means that the move is refused.
TEST(TicketTransitionsTest, EachMoveIsAllowedWithItsActionOrRefused) {
    constexpr auto open = TicketStatus::open;
    constexpr auto processing = TicketStatus::processing;
    constexpr auto resolved = TicketStatus::resolved;
    constexpr auto closed = TicketStatus::closed;
    const struct {
        TicketStatus from;
        TicketStatus to;
        std::optional<std::string_view> action;
    } cases[] = {
        {open, open, "update"},
        {open, processing, "assign"},
        {open, resolved, "resolve"},
        {open, closed, "close"},
        {processing, open, std::nullopt},
        {processing, processing, "update"},
        {processing, resolved, "resolve"},
        {processing, closed, "close"},
        {resolved, open, "reopen"},
        {resolved, processing, std::nullopt},
        {resolved, resolved, "update"},
        {resolved, closed, "close"},
        {closed, open, "reopen"},
        {closed, processing, std::nullopt},
        {closed, resolved, std::nullopt},
        {closed, closed, "update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(to_string(c.from)) + " -> " + std::string(to_string(c.to)));
        EXPECT_EQ(tickets::transition_action(c.from, c.to), c.action);
    }
}

// Fixture for the HTTP tests. It runs on a manual clock, so creation times and deadlines can be
// compared exactly and time passes only when a test advances it. Writes go out as the first
// administrator unless a token is given, while reads use the agent's token, so ordinary reads also
// exercise the agent's access.
class TicketsTest : public TenantApiTest {
  protected:
    TicketsTest() : TenantApiTest(TestTime::manual) {}

    std::int64_t create(const json& form, const std::string& token = {}) {
        const auto response = send(Verb::post, "/api/tickets", form, token.empty() ? admin_token : token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        // An answer object without an id gives 0. The check above does not end the test, so a
        // failed creation shows up again in whatever uses the id.
        return json_of(response).value("id", std::int64_t{0});
    }

    // Returns the response unchecked, because tests use it for refused moves as well as accepted
    // ones. The note is sent even when it is empty.
    http::Response move_to(std::int64_t id, std::string_view status, std::string_view note = {},
                           const std::string& token = {}) {
        return send(Verb::put, path_of(id), {{"status", status}, {"note", note}},
                    token.empty() ? admin_token : token);
    }

    json ticket(std::int64_t id) { return get_json(path_of(id), agent_token); }

    // Keeps the order in which the server listed the tickets, so a comparison with an expected
    // vector checks the sorting as well as the selection.
    std::vector<std::int64_t> listed(const std::string& query) {
        std::vector<std::int64_t> ids;
        const auto answer = get_json("/api/tickets" + query, agent_token);
        for (const auto& item : answer["items"]) {
            ids.push_back(item["id"].get<std::int64_t>());
        }
        return ids;
    }

    std::int64_t now() const { return to_unix_seconds(clock.clock()()); }

    static std::string path_of(std::int64_t id) { return "/api/tickets/" + std::to_string(id); }

    // The client id is built from the name, so different names stand for different clients. The
    // tenant is a parameter because some tests need a conversation that belongs to somebody else.
    std::string conversation_with(auth::TenantId of, const std::string& name, const std::string& phone) {
        return start_conversation({{"client_id", "c-" + name},
                                   {"company_id", of.value},
                                   {"customer_name", name},
                                   {"customer_phone", phone}});
    }

    // A second administrator lets tests tell who made a move from who created the ticket. The user
    // must be declared before the token, which is made by signing that user in.
    TestUser second_admin = accounts.user(tenant, auth::Role::admin);
    std::string second_admin_token = accounts.sign_in(second_admin);
};

// The title is sent with spaces around it and must come back trimmed. Priority is left out, so the
// ticket becomes normal and falls due 24 hours after creation, which can be checked to the second
// because the clock stands still.
TEST_F(TicketsTest, ANewTicketAnswersWithEveryFieldAndTheDefaults) {
    const auto created_at = now();
    const auto id = create({{"title", "  发票未收到 "},
                            {"content", "客户催开票"},
                            {"customer_name", "李四"},
                            {"customer_phone", "13900000000"}});
    auto found = ticket(id);
    EXPECT_EQ(found["id"], id);
    EXPECT_EQ(found["title"], "发票未收到");
    EXPECT_EQ(found["content"], "客户催开票");
    EXPECT_EQ(found["customer_name"], "李四");
    EXPECT_EQ(found["customer_phone"], "13900000000");
    EXPECT_EQ(found["priority"], "normal");
    EXPECT_EQ(found["status"], "open");
    EXPECT_EQ(found["assignee_name"], "");
    EXPECT_EQ(found["sla_due_at"], iso_time(created_at + 24 * 3600));
    EXPECT_EQ(found["sla_overdue"], false);
    EXPECT_EQ(found["session_id"], "");
    EXPECT_EQ(found["created_at"], iso_time(created_at));
    ASSERT_EQ(found["logs"].size(), 1U);
    EXPECT_EQ(found["logs"][0]["action"], "create");
    EXPECT_EQ(found["logs"][0]["operator_name"], admin.nickname);
    EXPECT_EQ(found["logs"][0]["note"], "");

    auto in_list = get_json("/api/tickets", agent_token)["items"][0];
    EXPECT_FALSE(in_list.contains("logs"));
    // Removing the log and comparing whole objects proves that a list entry has the same fields
    // and values as the single ticket, so a field added to only one of them fails here.
    found.erase("logs");
    EXPECT_EQ(in_list, found);

    // An empty priority counts as not given, unlike an unknown one, which is refused.
    EXPECT_EQ(ticket(create({{"title", "空优先级"}, {"priority", ""}}))["priority"], "normal");
}

// The four tickets are built to tell near matches apart: two titles share 100 but only one has a
// percent sign, and A_B differs from AXB only in the character that SQL's LIKE would treat as a
// wildcard.
TEST_F(TicketsTest, TheListFindsByTextStatusAndPriority) {
    const auto percent = create({{"title", "退款 100% 到账"}, {"priority", "urgent"}});
    const auto hundred = create({{"title", "退款 100 元"}, {"priority", "low"}});
    const auto underscore = create({{"title", "订单 A_B"}, {"customer_name", "王五"}});
    const auto letter =
        create({{"title", "订单 AXB"}, {"content", "Package LOST"}, {"customer_phone", "13812345678"}});
    // Closing one ticket gives the status filters something to separate. It also leaves a single
    // ticket that is both normal and open for the combined filter.
    ASSERT_EQ(move_to(underscore, "closed").result(), Status::ok);

    // Search text is taken literally and without regard to case: a_b finds A_B but not AXB, and a
    // lone percent sign finds only the title containing one. Text may match the title, content,
    // customer name or part of the phone, as 1234 does within 13812345678. A blank search or an
    // empty status filters nothing. All four tickets were created at the same clock time, yet the
    // latest created must come first.
    const struct {
        std::string query;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"", {letter, underscore, hundred, percent}},
        {"?q=100%25", {percent}},
        {"?q=a_b", {underscore}},
        {"?q=lost", {letter}},
        {"?q=%E7%8E%8B%E4%BA%94", {underscore}}, // 王五
        {"?q=1234", {letter}},
        {"?q=%20%20", {letter, underscore, hundred, percent}},
        {"?q=%25", {percent}},
        {"?q=nothing", {}},
        {"?status=closed", {underscore}},
        {"?status=open", {letter, hundred, percent}},
        {"?priority=urgent", {percent}},
        {"?priority=normal&status=open", {letter}},
        {"?q=%E9%80%80%E6%AC%BE&priority=low&status=", {hundred}}, // 退款
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(listed(c.query), c.expected);
    }
    // An unknown filter value is an error rather than an empty list, so a mistyped status is not
    // mistaken for having no tickets.
    for (const auto* query : {"?status=pending", "?priority=asap"}) {
        EXPECT_EQ(get_as(server, std::string("/api/tickets") + query, agent_token).result(),
                  Status::bad_request)
            << query;
    }
}

TEST_F(TicketsTest, AnInvalidTicketOrMoveIsRefused) {
    // The length cases are one character over their limits: 200 for a title, 5000 for content, 64
    // for a name and 32 for a phone. The blank title mixes an ordinary space with a full-width
    // one, so trimming has to know both.
    const struct {
        const char* what;
        json form;
    } forms[] = {
        {"blank title", {{"title", " 　"}}},
        {"no title", {{"content", "内容"}}},
        {"title of 201 characters", {{"title", std::string(201, 'a')}}},
        {"content of 5001 characters", {{"title", "t"}, {"content", std::string(5001, 'a')}}},
        {"name of 65 characters", {{"title", "t"}, {"customer_name", std::string(65, 'a')}}},
        {"phone of 33 characters", {{"title", "t"}, {"customer_phone", std::string(33, '1')}}},
        {"unknown priority", {{"title", "t"}, {"priority", "asap"}}},
        {"title as number", {{"title", 7}}},
        {"unknown conversation", {{"title", "t"}, {"session_id", "no-such-session"}}},
    };
    for (const auto& c : forms) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(Verb::post, "/api/tickets", c.form, admin_token).result(), Status::bad_request);
    }
    // No refused form may leave a ticket behind.
    EXPECT_TRUE(get_json("/api/tickets", agent_token)["items"].empty());

    // Content of 5000 and a name of 64 characters are accepted, which together with the refusals
    // above fixes both limits exactly. This ticket then serves for the refused moves.
    const auto id = create(
        {{"title", "t"}, {"content", std::string(5000, 'a')}, {"customer_name", std::string(64, 'a')}});
    const struct {
        const char* what;
        json body;
    } moves[] = {
        {"unknown status", {{"status", "done"}}},
        {"no status", {{"note", "备注"}}},
        {"note of 501 characters", {{"status", "processing"}, {"note", std::string(501, 'a')}}},
    };
    for (const auto& c : moves) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(Verb::put, path_of(id), c.body, admin_token).result(), Status::bad_request);
    }
    // The ticket still has only its creation entry, so a refused move writes neither a status nor
    // a log line.
    EXPECT_EQ(ticket(id)["status"], "open");
    EXPECT_EQ(ticket(id)["logs"].size(), 1U);
}

TEST_F(TicketsTest, TheLogFollowsEveryMoveAndARefusedMoveChangesNothing) {
    const auto id = create({{"title", "换货跟进"}});
    // Time moves on a minute before each step, so that log entries get strictly rising times; on a
    // clock standing still the comparison at the end would fail.
    const auto step = [&](std::string_view status, std::string_view note, const std::string& token) {
        clock.advance(60s);
        const auto response = move_to(id, status, note, token);
        EXPECT_EQ(response.result(), Status::ok) << status << ": " << response.body();
    };
    step("processing", "开始处理", admin_token);
    EXPECT_EQ(ticket(id)["assignee_name"], admin.nickname);
    step("resolved", "已补发", second_admin_token);
    step("closed", "", admin_token);
    step("open", "客户反馈仍未收到", second_admin_token);
    step("processing", "", second_admin_token);
    EXPECT_EQ(ticket(id)["assignee_name"], second_admin.nickname) << "whoever takes it over is the assignee";
    step("closed", "", admin_token);

    // A closed ticket can only be reopened or updated. Both refusals come as a conflict whose
    // message names the current and the requested status, and neither may appear in the log below.
    const auto refused = move_to(id, "resolved", "", admin_token);
    EXPECT_EQ(refused.result(), Status::conflict);
    EXPECT_EQ(json_of(refused)["detail"], "工单不能从「已关闭」流转到「已解决」");
    EXPECT_EQ(json_of(move_to(id, "processing"))["detail"], "工单不能从「已关闭」流转到「处理中」");
    // Closing what is already closed is the way to add a note: it is accepted and logged as an
    // update.
    step("closed", "补充说明", admin_token);

    const auto found = ticket(id);
    EXPECT_EQ(found["status"], "closed");
    // The first administrator closed the ticket and added the note, but the assignee remains the
    // one who last moved it to processing.
    EXPECT_EQ(found["assignee_name"], second_admin.nickname);
    // One creation and seven accepted steps make eight entries, oldest first; the two refused
    // moves add none.
    const struct {
        const char* action;
        const std::string& operator_name;
        const char* note;
    } expected[] = {
        {"create", admin.nickname, ""},
        {"assign", admin.nickname, "开始处理"},
        {"resolve", second_admin.nickname, "已补发"},
        {"close", admin.nickname, ""},
        {"reopen", second_admin.nickname, "客户反馈仍未收到"},
        {"assign", second_admin.nickname, ""},
        {"close", admin.nickname, ""},
        {"update", admin.nickname, "补充说明"},
    };
    const auto& logs = found["logs"];
    // Has to stop the test on a mismatch, because the loop indexes the expected array by the
    // length of the log.
    ASSERT_EQ(logs.size(), std::size(expected));
    for (std::size_t i = 0; i < logs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(logs[i]["action"], expected[i].action);
        EXPECT_EQ(logs[i]["operator_name"], expected[i].operator_name);
        EXPECT_EQ(logs[i]["note"], expected[i].note);
        if (i > 0) {
            EXPECT_LT(logs[i - 1]["id"], logs[i]["id"]);
            EXPECT_LT(logs[i - 1]["created_at"], logs[i]["created_at"]);
        }
    }
}

// Walks one clock through both ends of a deadline. The urgent ticket falls due after 4 hours and
// the high one after 8, so they become overdue at different moments and can be checked against
// each other.
TEST_F(TicketsTest, TheDeadlineFollowsThePriorityAndOnlyAPendingTicketIsOverdue) {
    const auto start = now();
    const struct {
        const char* priority;
        std::int64_t hours;
    } rules[] = {{"urgent", 4}, {"high", 8}, {"normal", 24}, {"low", 72}};
    std::map<std::string, std::int64_t> ids;
    for (const auto& rule : rules) {
        ids[rule.priority] = create({{"title", rule.priority}, {"priority", rule.priority}});
        // The clock has not moved since the start, so each deadline is exactly the start plus the
        // hours of its priority: low gives 72 * 3600 = 259200 seconds.
        EXPECT_EQ(ticket(ids[rule.priority])["sla_due_at"], iso_time(start + rule.hours * 3600))
            << rule.priority;
    }
    const auto urgent = ids["urgent"];
    const auto high = ids["high"];
    const auto overdue = [&](std::int64_t id) { return ticket(id)["sla_overdue"].get<bool>(); };

    // At exactly 4 hours the ticket is due but not overdue; one second more makes it so. The
    // comparison is strict.
    clock.advance(4h);
    EXPECT_FALSE(overdue(urgent)) << "due, not yet past due";
    clock.advance(1s);
    EXPECT_TRUE(overdue(urgent));
    EXPECT_FALSE(overdue(high));
    EXPECT_EQ(listed("?priority=urgent"), std::vector{urgent});
    EXPECT_TRUE(get_json("/api/tickets?priority=urgent", agent_token)["items"][0]["sla_overdue"].get<bool>());

    // Taking a ticket into processing does not meet its deadline; resolving it does, although the
    // time has already passed.
    ASSERT_EQ(move_to(urgent, "processing").result(), Status::ok);
    EXPECT_TRUE(overdue(urgent)) << "still waiting on the desk";
    ASSERT_EQ(move_to(urgent, "resolved").result(), Status::ok);
    EXPECT_FALSE(overdue(urgent));

    // Reopening starts the clock again.
    const auto reopened_at = now();
    // The new deadline counts from the reopening, not from creation. The ticket is reopened 4
    // hours and 1 second after the start, so it now falls due at 8 hours and 1 second.
    ASSERT_EQ(move_to(urgent, "open").result(), Status::ok);
    EXPECT_EQ(ticket(urgent)["sla_due_at"], iso_time(reopened_at + 4 * 3600));
    EXPECT_FALSE(overdue(urgent));

    // This brings the clock to 8 hours and 2 seconds after the start: one second past the urgent
    // ticket's new deadline and two past the high one's original deadline. Closing the high ticket
    // straight from open then ends its overdue state.
    clock.advance(4h + 1s);
    EXPECT_TRUE(overdue(urgent));
    EXPECT_TRUE(overdue(high));
    ASSERT_EQ(move_to(high, "closed").result(), Status::ok);
    EXPECT_FALSE(overdue(high));
}

TEST_F(TicketsTest, ATicketOfAConversationTakesItsCustomerAndShowsInTheProfile) {
    const auto session = conversation_with(tenant, "回头客", "13800138000");
    // Name and phone are left out, so the conversation has to supply them.
    const auto id = create({{"title", "换货跟进"}, {"session_id", session}, {"priority", "high"}});
    const auto found = ticket(id);
    EXPECT_EQ(found["session_id"], session);
    EXPECT_EQ(found["customer_name"], "回头客");
    EXPECT_EQ(found["customer_phone"], "13800138000");

    // Each customer field is filled in separately: the name given here replaces that of the
    // conversation, while the missing phone is still taken from it.
    const auto named = create({{"title", "代客登记"}, {"session_id", session}, {"customer_name", "家属"}});
    EXPECT_EQ(ticket(named)["customer_name"], "家属") << "what the administrator typed wins";
    EXPECT_EQ(ticket(named)["customer_phone"], "13800138000");

    const auto profile = get_json("/api/agent/sessions/" + session + "/customer-profile", agent_token);
    ASSERT_EQ(profile["tickets"].size(), 2U);
    // The profile lists the latest ticket first, so the first one created is at index 1.
    EXPECT_EQ(profile["tickets"][1]["id"], id);
    EXPECT_EQ(profile["tickets"][1]["title"], "换货跟进");
    EXPECT_EQ(profile["tickets"][1]["priority"], "high");
    EXPECT_EQ(profile["tickets"][1]["status"], "open");

    // A conversation of another tenant is reported as not existing, so the answer does not reveal
    // that it is there. The count at the end shows that no ticket was stored.
    const auto foreign = conversation_with(accounts.tenant(), "乙方访客", "13700000000");
    const auto refused =
        send(Verb::post, "/api/tickets", {{"title", "越权"}, {"session_id", foreign}}, admin_token);
    EXPECT_EQ(refused.result(), Status::bad_request);
    EXPECT_EQ(json_of(refused)["detail"], "关联会话不存在");
    EXPECT_EQ(listed("").size(), 2U);
}

// Sets up one ticket for each way of belonging to the customer: through either of two
// conversations, or through the phone alone. Two more must stay out: one with no link at all, and
// one with the same phone in another tenant.
TEST_F(TicketsTest, ACustomersTicketsAreThoseOfItsConversationsOrItsPhoneLatestFirst) {
    const auto first_visit = conversation_with(tenant, "老客户", "13800000001");
    const auto second_visit = conversation_with(tenant, "老客户2", "");
    const auto of_first_visit = create({{"title", "首次来访"}, {"session_id", first_visit}});
    const auto by_phone = create({{"title", "电话登记"}, {"customer_phone", "13900000009"}});
    const auto of_second_visit = create({{"title", "再次来访"}, {"session_id", second_visit}});
    create({{"title", "无关工单"}});
    const auto other_admin = accounts.sign_in(accounts.user(accounts.tenant(), auth::Role::admin));
    create({{"title", "乙方同号"}, {"customer_phone", "13900000009"}}, other_admin);

    // Calls the ticket service directly, which lets the test choose the sessions, phone and limit
    // by itself.
    const auto ids_of = [&](const std::vector<std::string>& sessions, std::string_view phone, int limit) {
        std::vector<std::int64_t> ids;
        for (const auto& ticket :
             server.services().tickets.of_customer(caller_of(agent), sessions, phone, limit)) {
            ids.push_back(ticket.id);
        }
        return ids;
    };
    EXPECT_EQ(ids_of({first_visit, second_visit}, "13900000009", 20),
              (std::vector{of_second_visit, by_phone, of_first_visit}));
    // The unrelated ticket has an empty phone too, so comparing phones without excluding the empty
    // one would bring it in here.
    EXPECT_EQ(ids_of({second_visit}, "", 20), std::vector{of_second_visit})
        << "no phone matches no ticket without one";
    // The limit keeps the latest tickets, so the one from the first visit drops out.
    EXPECT_EQ(ids_of({first_visit, second_visit}, "13900000009", 2),
              (std::vector{of_second_visit, by_phone}));
    // An empty list of conversations is valid input and must not widen the search to other
    // tickets.
    EXPECT_TRUE(ids_of({}, "13700000000", 20).empty());
}

// Separates the two refusals: a signed-in agent who tries to write is forbidden, while a request
// without a token is unauthorized. The refused creation and move must leave the single ticket as
// it was.
TEST_F(TicketsTest, AgentsReadButOnlyAdministratorsWrite) {
    const auto id = create({{"title", "只读工单"}});
    EXPECT_EQ(send(Verb::post, "/api/tickets", {{"title", "坐席新建"}}, agent_token).result(),
              Status::forbidden);
    EXPECT_EQ(move_to(id, "processing", "", agent_token).result(), Status::forbidden);
    EXPECT_EQ(ticket(id)["status"], "open");
    EXPECT_EQ(listed(""), std::vector{id});
    EXPECT_EQ(get_as(server, "/api/tickets", "").result(), Status::unauthorized);
}

TEST_F(TicketsTest, AnotherTenantsTicketIsUnknown) {
    const auto id = create({{"title", "甲方工单"}});
    const auto outsider = accounts.sign_in(accounts.user(accounts.tenant(), auth::Role::admin));
    // A ticket of another tenant, an id that is no number and an id that was not given out must
    // all get the same answer, so an outsider cannot learn which ids exist. The outsider is an
    // administrator, so the refused write comes from the tenant and not from the role.
    for (const auto& target : {path_of(id), std::string("/api/tickets/abc"), path_of(id + 1000)}) {
        SCOPED_TRACE(target);
        const auto read = get_as(server, target, outsider);
        EXPECT_EQ(read.result(), Status::not_found);
        EXPECT_EQ(json_of(read)["detail"], "工单不存在");
        EXPECT_EQ(send(Verb::put, target, {{"status", "closed"}}, outsider).result(), Status::not_found);
    }
    EXPECT_EQ(ticket(id)["status"], "open");
    EXPECT_TRUE(get_json("/api/tickets", outsider)["items"].empty());
}

TEST(TicketsIsolationTest, NoTenantReadsAnothersTickets) {
    // Writes the ticket straight into the store for the given tenant, without going through the
    // HTTP interface, and returns the id that the single-ticket path needs.
    const auto ticket_of = [](TestServer& s, const TenantSide& a) {
        return s.services().store.write([&](store::Database& db) {
            tickets::TicketForm ticket;
            ticket.title = "甲方工单标题";
            ticket.customer_name = "甲方客户";
            return tickets::insert_ticket(db, a.tenant, ticket, 0, 0);
        });
    };
    {
        // Each path gets a server of its own, so the ticket made for one check cannot show up in
        // the other.
        TestServer server;
        expect_tenant_isolation(server, [&](TestServer& s, const TenantSide& a) {
            ticket_of(s, a);
            return Exposure{"/api/tickets", {"甲方工单标题", "甲方客户"}};
        });
    }
    {
        TestServer server;
        // The setup runs against the server it is handed, because the path contains an id that is
        // known only after the insert. The texts are the title and customer name stored in that
        // ticket.
        expect_tenant_isolation(server, [&](TestServer& s, const TenantSide& a) {
            return Exposure{"/api/tickets/" + std::to_string(ticket_of(s, a)), {"甲方工单标题", "甲方客户"}};
        });
    }
}

} // namespace
} // namespace corvana::server::testing
