// Managing a tenant's quick replies over HTTP: the console's flat list beside the workbench's grouped
// one, creating, rewriting, toggling and deleting, the default set, who may change them, what
// another tenant reaches, and an agent's use of a reply.
#include "accounts_fixture.hpp"
#include "domain_error.hpp"
#include "quickreplies/quick_reply_store.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;

// Repeats a whole text, which std::string's own count constructor can do only for a single char. A
// character such as 字 takes three bytes in UTF-8 and needs this. A count of zero or less gives an
// empty string.
std::string repeat(std::string_view text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// Shortens the calls the tests share. The tokens and the sending of requests come from
// TenantApiTest.
class QuickRepliesTest : public TenantApiTest {
  protected:
    // `all=1` asks for the flat list, which includes disabled replies; without it the same path
    // answers with the grouped list.
    json all_replies(const std::string& token) { return get_json("/api/agent/quick-replies?all=1", token); }

    // Posts as the administrator, since agents are refused, and returns the new id for later
    // requests. A refused form is reported with the response body, and reading a missing id then
    // throws, which ends the test.
    std::int64_t create(const json& form) {
        const auto response = send(Verb::post, "/api/agent/quick-replies", form, admin_token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response)["id"].get<std::int64_t>();
    }

    static std::string path_of(std::int64_t id) { return "/api/agent/quick-replies/" + std::to_string(id); }
};

// Follows three replies through their life and reads the list after each step, so a change to one
// that disturbs another would be noticed.
TEST_F(QuickRepliesTest, AnAdministratorCreatesRewritesTogglesAndDeletesAReply) {
    const auto late =
        create({{"category", "售后"}, {"title", "退款"}, {"content", "  退款已提交  "}, {"sort", 20}});
    // Created second but with sort 5, so it has to come before the first reply's 20.
    const auto early = create({{"content", "您好"}, {"sort", 5}, {"active", false}});
    // Shares sort 20 with the first reply, which leaves the id to settle their order.
    const auto tie = create({{"content", "同序号，后建"}, {"sort", 20}});

    // Read with the agent's token: the flat list is open to agents too.
    auto listed = all_replies(agent_token);
    ASSERT_EQ(listed.size(), 3U);
    // Compares the whole object, so an extra or missing field fails as well as a wrong value.
    EXPECT_EQ(listed[0], json({{"id", early},
                               {"category", ""},
                               {"title", ""},
                               {"content", "您好"},
                               {"sort", 5},
                               {"active", false},
                               {"usage_count", 0}}))
        << "missing fields take their defaults";
    EXPECT_EQ(listed[1]["id"], late) << "by sort, then by id";
    EXPECT_EQ(listed[1]["content"], "退款已提交") << "stored without the blanks around it";
    EXPECT_EQ(listed[2]["id"], tie);

    // Sends each editable field with a new value. Sort falls from 20 to 1, below the other reply's
    // 5, so the rewritten reply must move to the front of the list.
    const json whole{{"id", late},        {"category", "物流"}, {"title", "催单"},
                     {"content", "已催"}, {"sort", 1},          {"active", false}};
    ASSERT_EQ(send(Verb::put, path_of(late), whole, admin_token).result(), Status::ok);
    listed = all_replies(admin_token);
    EXPECT_EQ(listed[0]["id"], late);
    EXPECT_EQ(listed[0]["category"], "物流");
    EXPECT_EQ(listed[0]["title"], "催单");
    EXPECT_EQ(listed[0]["content"], "已催");
    EXPECT_EQ(listed[0]["active"], false);

    // Only `active`: the rest of the reply stays as it is.
    ASSERT_EQ(send(Verb::put, path_of(late), {{"active", true}}, admin_token).result(), Status::ok);
    listed = all_replies(admin_token);
    EXPECT_EQ(listed[0]["active"], true);
    EXPECT_EQ(listed[0]["content"], "已催");
    // Sort is checked beside the content because a toggle treated as a full form would put it back
    // to its default of 0.
    EXPECT_EQ(listed[0]["sort"], 1);

    ASSERT_EQ(send(Verb::delete_, path_of(late), nullptr, admin_token).result(), Status::ok);
    listed = all_replies(admin_token);
    ASSERT_EQ(listed.size(), 2U);
    // With the front entry deleted, the reply with sort 5 leads again.
    EXPECT_EQ(listed[0]["id"], early);

    // The body for PUT is a valid one, so the refusal can only concern the target and not the
    // form.
    for (const auto& [method, body] :
         {std::pair{Verb::put, json{{"active", true}}}, std::pair{Verb::delete_, json()}}) {
        // An id that has been deleted and one that is not a number get the same status and
        // message.
        for (const auto& target : {path_of(late), std::string("/api/agent/quick-replies/abc")}) {
            const auto response = send(method, target, body, admin_token);
            EXPECT_EQ(response.result(), Status::not_found) << target;
            EXPECT_EQ(json_of(response)["detail"], "话术不存在");
        }
    }
}

// Sends each faulty form both as a new reply and as a rewrite of an existing one, then checks that
// the list is as before.
TEST_F(QuickRepliesTest, AnInvalidFormIsRefusedAndChangesNothing) {
    // The target of the PUT requests, and the witness that a refused rewrite left nothing behind.
    const auto id = create({{"content", "原文"}});
    // The lengths and numbers lie one step past the limits: 2001, 65, 33, 10000 and -1. The blank
    // content includes an ideographic space, so trimming ASCII blanks would not be enough. The row
    // without content is refused for PUT as well: a title alone is not a partial update, unlike
    // `active` alone.
    const struct {
        const char* what;
        json form;
    } cases[] = {
        {"blank content", {{"content", " \n　"}}},
        {"no content", {{"title", "标题"}}},
        {"content of 2001 characters", {{"content", repeat("字", 2001)}}},
        {"title of 65 characters", {{"content", "x"}, {"title", std::string(65, 'a')}}},
        {"category of 33 characters", {{"content", "x"}, {"category", std::string(33, 'a')}}},
        {"sort 10000", {{"content", "x"}, {"sort", 10000}}},
        {"sort -1", {{"content", "x"}, {"sort", -1}}},
        {"sort as text", {{"content", "x"}, {"sort", "1"}}},
        {"sort as fraction", {{"content", "x"}, {"sort", 1.5}}},
        {"active as text", {{"content", "x"}, {"active", "true"}}},
        {"content as number", {{"content", 5}}},
        {"title as list", {{"content", "x"}, {"title", json::array()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [method, target] : {std::pair{Verb::post, std::string("/api/agent/quick-replies")},
                                             std::pair{Verb::put, path_of(id)}}) {
            const auto response = send(method, target, c.form, admin_token);
            EXPECT_EQ(response.result(), Status::bad_request) << target << ": " << response.body();
            // The refusal has to carry a readable reason; the exact wording is left open here.
            EXPECT_FALSE(json_of(response)["detail"].get<std::string>().empty());
        }
    }
    // The short form with `active` alone also has its type checked.
    EXPECT_EQ(send(Verb::put, path_of(id), {{"active", "no"}}, admin_token).result(), Status::bad_request);

    // A single entry means no refused POST was stored, and the original content and state mean no
    // refused PUT was applied in part.
    const auto listed = all_replies(admin_token);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["content"], "原文");
    EXPECT_EQ(listed[0]["active"], true);

    // The limits themselves are allowed, counted in characters rather than bytes.
    const auto fits = send(Verb::post, "/api/agent/quick-replies",
                           {{"content", repeat("字", 2000)},
                            {"title", std::string(64, 'a')},
                            {"category", std::string(32, 'a')},
                            {"sort", 9999}},
                           admin_token);
    EXPECT_EQ(fits.result(), Status::ok) << fits.body();
}

// Puts one enabled and one disabled reply in the same category and reads both lists with the same
// agent's token, so the difference comes from the list asked for and not from the role.
TEST_F(QuickRepliesTest, TheConsoleListsDisabledRepliesTheWorkbenchDoesNot) {
    const auto shown = create({{"category", "开场"}, {"title", "问候"}, {"content", "您好"}});
    const auto hidden =
        create({{"category", "开场"}, {"title", "停用"}, {"content", "已停用的话术"}, {"active", false}});

    const auto grouped = get_as(server, "/api/agent/quick-replies", agent_token);
    ASSERT_EQ(grouped.result(), Status::ok);
    // The expected value is an object with one category, whose value is an array holding one
    // object; the extra pair of braces makes that array. Full equality shows that the disabled
    // reply is absent and that entries here carry just id, title and content.
    EXPECT_EQ(json_of(grouped), json({{"开场", {{{"id", shown}, {"title", "问候"}, {"content", "您好"}}}}}));

    const auto all = all_replies(agent_token);
    // Both replies have the default sort, so they come in order of id and the disabled one is
    // second.
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[1]["id"], hidden);
    EXPECT_EQ(all[1]["active"], false);
}

// Adds the default set to an empty tenant, repeats the request, and then tries a second tenant
// that already has one reply.
TEST_F(QuickRepliesTest, TheDefaultSetIsAddedOnlyToATenantWithoutReplies) {
    const auto expected = quickreplies::default_quick_replies().size();
    // An empty default set would make the comparisons below meaningless and leave no first element
    // to read, so the test stops here in that case.
    ASSERT_GT(expected, 0U);
    const auto first = send(Verb::post, "/api/agent/quick-replies/seed-default", nullptr, admin_token);
    ASSERT_EQ(first.result(), Status::ok) << first.body();
    // The response body is the plain number of replies added.
    EXPECT_EQ(json_of(first), expected);
    auto listed = all_replies(admin_token);
    ASSERT_EQ(listed.size(), expected);
    EXPECT_EQ(listed[0]["content"], quickreplies::default_quick_replies()[0].content);

    const auto again = send(Verb::post, "/api/agent/quick-replies/seed-default", nullptr, admin_token);
    // Zero is a normal answer and not an error: the tenant already had replies.
    EXPECT_EQ(json_of(again), 0);

    // One disabled reply of its own is enough for a tenant to keep its list as it is.
    const auto other_admin = accounts.sign_in(accounts.user(accounts.tenant(), auth::Role::admin));
    ASSERT_EQ(
        send(Verb::post, "/api/agent/quick-replies", {{"content", "自有"}, {"active", false}}, other_admin)
            .result(),
        Status::ok);
    EXPECT_EQ(json_of(send(Verb::post, "/api/agent/quick-replies/seed-default", nullptr, other_admin)), 0);
    EXPECT_EQ(all_replies(other_admin).size(), 1U);
    // The second tenant's requests must leave the first tenant's list at its size.
    EXPECT_EQ(all_replies(admin_token).size(), expected);
}

// Tries every kind of change with an agent's token and then reads the reply back to see that none
// took effect.
TEST_F(QuickRepliesTest, AgentsReadButOnlyAdministratorsChange) {
    const auto id = create({{"content", "只读"}});
    const struct {
        Verb method;
        std::string target;
        json body;
    } writes[] = {
        {Verb::post, "/api/agent/quick-replies", {{"content", "坐席新建"}}},
        {Verb::put, path_of(id), {{"active", false}}},
        {Verb::put, path_of(id), {{"content", "坐席改写"}}},
        {Verb::delete_, path_of(id), nullptr},
        {Verb::post, "/api/agent/quick-replies/seed-default", nullptr},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.target);
        // Forbidden, not unauthorized: the agent is signed in but lacks the role. The last check
        // of this test shows the other case, a request without a token.
        EXPECT_EQ(send(write.method, write.target, write.body, agent_token).result(), Status::forbidden);
    }
    const auto listed = all_replies(agent_token);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["content"], "只读");
    EXPECT_EQ(listed[0]["active"], true);
    EXPECT_EQ(get_as(server, "/api/agent/quick-replies?all=1", "").result(), Status::unauthorized);
}

// A foreign reply answers not_found, the same as an id that does not exist, so an outsider cannot
// learn which ids are in use. Toggling, rewriting and deleting are each tried, and the owner's
// list is then read to confirm that nothing changed.
TEST_F(QuickRepliesTest, AnotherTenantsReplyIsUnknown) {
    const auto id = create({{"content", "甲方话术"}});
    const auto outsider = accounts.sign_in(accounts.user(accounts.tenant(), auth::Role::admin));
    EXPECT_EQ(send(Verb::put, path_of(id), {{"active", false}}, outsider).result(), Status::not_found);
    EXPECT_EQ(send(Verb::put, path_of(id), {{"content", "篡改"}}, outsider).result(), Status::not_found);
    EXPECT_EQ(send(Verb::delete_, path_of(id), nullptr, outsider).result(), Status::not_found);
    const auto listed = all_replies(admin_token);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["content"], "甲方话术");
    EXPECT_EQ(listed[0]["active"], true);
}

// Calls the service itself instead of going through HTTP. A use returns the text to send and adds
// one to the reply's count; a refused use must do neither.
TEST_F(QuickRepliesTest, AUseCountsOnlyForAnEnabledReplyOfTheAgentsTenant) {
    const auto enabled = create({{"content", "在用的话术"}});
    const auto disabled = create({{"content", "停用的话术"}, {"active", false}});
    // Taken from the running server, so the counts made here show up in the list read over HTTP at
    // the end.
    auto& replies = server.services().quick_replies;
    const auto at_work = caller_of(agent);

    EXPECT_EQ(replies.use(at_work, enabled), "在用的话术");
    EXPECT_EQ(replies.use(at_work, enabled), "在用的话术");

    const auto elsewhere = caller_of(accounts.user(accounts.tenant(), auth::Role::agent));
    // Three refusals: a disabled reply, an enabled reply of another tenant, and an id well past
    // the two created here. The pairs hold pointers so that the callers are not copied into them.
    for (const auto& [caller, id] : {std::pair{&at_work, disabled}, std::pair{&elsewhere, enabled},
                                     std::pair{&at_work, enabled + 1000}}) {
        SCOPED_TRACE(id);
        try {
            replies.use(*caller, id);
            ADD_FAILURE() << "used";
        } catch (const DomainError& refused) {
            // Failure and message are the same in all three cases, so the caller cannot tell a
            // foreign reply from a missing one.
            EXPECT_EQ(refused.failure(), Failure::not_found);
            EXPECT_EQ(refused.message(), "话术不存在或已停用");
        }
    }

    const auto listed = all_replies(admin_token);
    ASSERT_EQ(listed.size(), 2U);
    // Two uses succeeded above. A count of 3 would mean that the other tenant's refused attempt
    // had been counted too.
    EXPECT_EQ(listed[0]["usage_count"], 2) << "counted for each use";
    EXPECT_EQ(listed[1]["usage_count"], 0) << "a disabled reply is not sent";
}

// Checks both forms of the list, flat and grouped, since each could leak on its own. It is a plain
// TEST because it sets up its own server and needs none of the fixture's accounts.
TEST(QuickRepliesIsolationTest, NoTenantReadsAnothersReplies) {
    for (const auto* target : {"/api/agent/quick-replies?all=1", "/api/agent/quick-replies"}) {
        // Built inside the loop, so the reply planted for one path is not there when the next is
        // checked.
        TestServer server;
        // The lambda plants a reply for the tenant it is given and hands back the path to read
        // together with the planted texts.
        expect_tenant_isolation(server, [target](TestServer& s, const TenantSide& a) {
            s.services().store.write([&](store::Database& db) {
                quickreplies::QuickReplyForm form;
                // The category is planted as well as the content because the grouped list uses
                // categories as its keys, where a leak could show without any reply text.
                form.category = "甲方分类";
                form.content = "甲方专用话术";
                quickreplies::insert_quick_reply(db, a.tenant, form, 0);
            });
            return Exposure{target, {"甲方分类", "甲方专用话术"}};
        });
    }
}

} // namespace
} // namespace corvana::server::testing
