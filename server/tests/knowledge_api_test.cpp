// The knowledge a tenant keeps in its console, over HTTP and through to visitors: entries and the
// index that follows them, attachments, CSV imports, missed questions, templates and the market,
// and the suggestions drawn from what the bot could not answer.
#include "accounts_fixture.hpp"
#include "cluster/job_scheduler.hpp"
#include "ws_client.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;

// Binary mode keeps the bytes as they are on disk, which matters for GBK text and line breaks. A
// file that cannot be opened gives an empty string, not an error.
std::string fixture(const std::string& name) {
    std::ifstream file{std::string{CORVANA_TEST_FIXTURES} + "/knowledge_import/" + name, std::ios::binary};
    return {std::istreambuf_iterator<char>(file), {}};
}

// Adds helpers that act as the tenant's admin, who edits knowledge, and as visitors, who ask the
// bot. Most tests change something through the first and observe it through the second, so they
// check the answers and not only the stored rows.
class KnowledgeTest : public TenantApiTest {
  protected:
    explicit KnowledgeTest(TestServerOptions options = {})
        : TenantApiTest(TestTime::real, std::move(options)) {}

    // A refused form is reported here, but the helper still goes on to read the id, because a
    // function that returns a value cannot use ASSERT.
    std::int64_t add(const json& form) {
        const auto response = post_as("/api/admin/knowledge", form, admin_token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response)["id"].get<std::int64_t>();
    }

    // There is no lookup by id here, so it searches the list. An unknown id gives a null json;
    // indexing that by name yields null again, so the caller's comparison fails instead of
    // crashing.
    json item(std::int64_t id) {
        for (auto& found : get_json("/api/admin/knowledge", admin_token)) {
            if (found["id"] == id) {
                return found;
            }
        }
        return nullptr;
    }

    // The visitor's conversation and what the bot says to its first message.
    struct Asked {
        std::string session;
        json answer;
    };
    // Each call takes a fresh client_id (c-1, c-2 ...) and so starts a conversation of its own.
    // `on` selects the node the socket connects to. Only the first frame is read, and the socket
    // closes on return; a test that expects a second frame has to open its own.
    Asked ask(const std::string& text, TestServer* on = nullptr) {
        auto& node = on != nullptr ? *on : server;
        const auto session = start_conversation(
            {{"client_id", "c-" + std::to_string(++visitors_)}, {"company_id", tenant.value}});
        WsClient ws{node.port(), "/api/ws/chat/" + session};
        ws.send({{"type", "message"}, {"content", text}});
        return {session, ws.receive()};
    }

    // An answer without `content` becomes an empty string, so a comparison fails with readable
    // output.
    std::string answer_to(const std::string& text, TestServer* on = nullptr) {
        return ask(text, on).answer.value("content", "");
    }

    http::Response import(const std::string& file_name, const std::string& bytes) {
        return server.request(Verb::post, "/api/admin/knowledge/import", form_with_file(file_name, bytes),
                              with_token(form_headers(), admin_token));
    }

    // Takes the headers by value, so the caller's list stays as it was.
    static Headers with_token(Headers headers, const std::string& token) {
        headers.emplace_back(http::Field::authorization, "Bearer " + token);
        return headers;
    }

    // Asks something no entry in these tests covers, to learn what the bot says when it finds
    // nothing. Tests compare with this text instead of repeating the wording.
    std::string fallback() { return answer_to("今天天气如何 zzz"); }

    int visitors_ = 0;
};

// One entry is edited, disabled, enabled and deleted, with a visitor's question after each change.
// A second server on the same data then has to give the same answers.
TEST_F(KnowledgeTest, EveryEditReachesTheAnswersAtOnceAndARestartedServerAnswersTheSame) {
    // A newline in `question` separates phrasings that share one answer.
    const auto id =
        add({{"question", "怎么开发票\n能开专票吗"}, {"answer", "下单时填写抬头即可"}, {"category", "发票"}});
    const auto fallback_text = fallback();
    ASSERT_EQ(answer_to("请问专票能开吗"), "下单时填写抬头即可") << "each phrasing is matched on its own";
    // Only the matched question counts as a hit; the fallback asked just before it does not.
    EXPECT_EQ(item(id)["hit_count"], 1);

    struct Step {
        const char* what;
        json form;
        const char* asked;
        std::string expected;
    };
    // The steps build on one another and must run in this order. The first form leaves out the
    // second phrasing, the next step checks that it is gone, and the last two switch the same
    // entry off and on.
    const Step steps[] = {
        {"an edited answer",
         {{"question", "怎么开发票"}, {"answer", "电子发票三日内发出"}},
         "发票怎么开",
         "电子发票三日内发出"},
        {"a phrasing taken out",
         {{"question", "怎么开发票"}, {"answer", "电子发票三日内发出"}},
         "能开专票吗",
         fallback_text},
        {"disabled",
         {{"question", "怎么开发票"}, {"answer", "电子发票三日内发出"}, {"active", false}},
         "发票怎么开",
         fallback_text},
        {"enabled again",
         {{"question", "怎么开发票"}, {"answer", "电子发票三日内发出"}, {"active", true}},
         "发票怎么开",
         "电子发票三日内发出"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(
            send(Verb::put, "/api/admin/knowledge/" + std::to_string(id), step.form, admin_token).result(),
            Status::ok);
        EXPECT_EQ(answer_to(step.asked), step.expected);
    }
    EXPECT_EQ(item(id)["active"], true) << "a PUT without `active` keeps the state";

    // A second entry is added before the first is deleted, so the deletion is checked while the
    // tenant still has knowledge. It also gives the second server something to find.
    const auto other = add({{"question", "运费多少"}, {"answer", "满 99 元包邮"}});
    ASSERT_EQ(
        send(Verb::delete_, "/api/admin/knowledge/" + std::to_string(id), nullptr, admin_token).result(),
        Status::ok);
    EXPECT_EQ(answer_to("发票怎么开"), fallback_text);

    // Changes made on another node (or while this one was down) reach it too.
    TestServerOptions options;
    // Sharing the data directory and the database makes this a second node beside the running
    // first one, as well as a server starting on existing data.
    options.data_dir = server.data_dir();
    options.database_url = server.database_url();
    TestServer restarted{options};
    EXPECT_EQ(answer_to("运费是多少", &restarted), "满 99 元包邮");
    EXPECT_EQ(answer_to("发票怎么开", &restarted), fallback_text);
    // Added through the first server and asked on the second, which is already running and so
    // cannot have picked it up at startup.
    add({{"question", "支持哪些快递"}, {"answer", "默认顺丰"}});
    EXPECT_EQ(answer_to("用什么快递", &restarted), "默认顺丰");
    // The only hit came in through the second server and is read from the first, so the count has
    // to be kept where both see it.
    EXPECT_EQ(item(other)["hit_count"], 1);
}

TEST_F(KnowledgeTest, FormsAreCheckedAndAnotherTenantsBotCannotOwnAnEntry) {
    const auto other_tenant = accounts.tenant("别家");
    const auto other_admin = accounts.sign_in(accounts.user(other_tenant, auth::Role::admin));
    // The bot really exists, but under the other tenant. The expected detail still says that it
    // does not exist, so nothing is revealed about foreign ids.
    const auto foreign_bot =
        json_of(post_as("/api/bots", {{"name", "别家机器人"}}, other_admin))["id"].get<std::int64_t>();
    struct Case {
        const char* what;
        json form;
        const char* detail;
    };
    // The blank answer is two spaces, so a check for an empty string alone would let it pass. The
    // category has 33 characters, one over the limit.
    const Case cases[] = {
        {"a blank answer", {{"question", "问"}, {"answer", "  "}}, "问题和答案不能为空"},
        {"another tenant's bot",
         {{"question", "问"}, {"answer", "答"}, {"bot_id", foreign_bot}},
         "归属机器人不存在"},
        {"an address from elsewhere",
         {{"question", "问"}, {"answer", "答"}, {"attachment", "https://evil.example/x.exe"}},
         "附件地址无效"},
        {"a long category",
         {{"question", "问"}, {"answer", "答"}, {"category", std::string(33, 'x')}},
         "分类不能超过 32 个字符"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto response = post_as("/api/admin/knowledge", c.form, admin_token);
        EXPECT_EQ(response.result(), Status::bad_request);
        EXPECT_EQ(json_of(response)["detail"], c.detail);
    }
    // A refusal must not leave a half-made entry behind.
    EXPECT_TRUE(get_json("/api/admin/knowledge", admin_token).empty());
}

TEST_F(KnowledgeTest, AnUploadedAttachmentReachesTheVisitorWithTheAnswer) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of the picture";
    // A folder name that climbs out of the upload directory is refused outright, not cleaned up
    // and used.
    const auto refused = server.request(Verb::post, "/api/upload?folder=../etc", form_with_file("a.png", png),
                                        with_token(form_headers(), admin_token));
    EXPECT_EQ(refused.result(), Status::bad_request);
    const auto uploaded =
        server.request(Verb::post, "/api/upload?folder=kb", form_with_file("价目表.png", png),
                       with_token(form_headers(), admin_token));
    ASSERT_EQ(uploaded.result(), Status::ok) << uploaded.body();
    const auto url = json_of(uploaded)["url"].get<std::string>();
    // Fetched with a plain GET and no admin token, as a visitor would do it.
    EXPECT_EQ(server.get(url).body(), png);

    add({{"question", "价格表"}, {"answer", "请看附件中的价格表"}, {"attachment", url}});
    // Opens its own socket because the answer takes two frames, the text first and the attachment
    // second; ask() would close after the first.
    const auto session = start_conversation({{"client_id", "c-attach"}, {"company_id", tenant.value}});
    WsClient ws{server.port(), "/api/ws/chat/" + session};
    ws.send({{"type", "message"}, {"content", "有价格表吗"}});
    EXPECT_EQ(ws.receive()["content"], "请看附件中的价格表");
    const auto attachment = ws.receive();
    EXPECT_EQ(attachment["media_type"], "image");
    EXPECT_EQ(attachment["media_url"], url);
    // The entry was saved with the address alone, yet the visitor sees the name the file was
    // uploaded under.
    EXPECT_EQ(attachment["file_name"], "价目表.png");
}

// The GBK fixture holds two questions, one of which the tenant has already. The first import
// therefore adds one and skips one, and repeating it adds none and skips both.
TEST_F(KnowledgeTest, ACsvImportAddsNewQuestionsAndSaysWhatItRefusedAndWhy) {
    add({{"question", "运费多少"}, {"answer", "以结算页为准"}});
    const auto first = import("知识.csv", fixture("gbk_multiline.csv"));
    ASSERT_EQ(first.result(), Status::ok) << first.body();
    EXPECT_EQ(json_of(first)["imported"], 1);
    EXPECT_EQ(json_of(first)["skipped"], 1) << "运费多少 is there already";
    // Shows three things at once: the GBK text was decoded, the line break and quotes inside the
    // field survived, and the new entry is already being matched.
    EXPECT_EQ(answer_to("我要退货"), "收到商品 7 天内可申请退货，\n在“我的订单”中点\"申请售后\"即可。");

    const auto again = json_of(import("知识.csv", fixture("gbk_multiline.csv")));
    EXPECT_EQ(again["imported"], 0);
    EXPECT_EQ(again["skipped"], 2);

    const auto duplicate = json_of(import("dup.csv", fixture("duplicate.csv")));
    // Must be an ASSERT, since the next line reads the first element.
    ASSERT_FALSE(duplicate["refused"].empty());
    EXPECT_TRUE(duplicate["refused"][0]["reason"].get<std::string>().starts_with("与第 "))
        << duplicate.dump();

    // Unlike a duplicate row, which is listed in `refused` while the import succeeds, an unclosed
    // quote fails the whole request.
    const auto broken = import("broken.csv", fixture("unterminated_quote.csv"));
    EXPECT_EQ(broken.result(), Status::bad_request);
    EXPECT_NE(json_of(broken)["detail"].get<std::string>().find("引号"), std::string::npos) << broken.body();
}

// Three messages in two conversations leave two misses, because the first question is repeated in
// its own conversation. One miss gains an agent's answer and the other has none, which gives the
// two ways of resolving.
TEST_F(KnowledgeTest, AMissedQuestionIsKeptOnceWithTheAgentsAnswerAndBecomesKnowledge) {
    const auto [session, answer] = ask("你们支持分期付款吗");
    {
        // The same session and the same question again. receive() makes sure the bot has dealt
        // with it, and the scope closes the socket before the agent takes over.
        WsClient ws{server.port(), "/api/ws/chat/" + session};
        ws.send({{"type", "message"}, {"content", "你们支持分期付款吗"}});
        ws.receive();
    }
    ASSERT_EQ(post_as("/api/agent/accept", {{"session_id", session}}, agent_token).result(), Status::ok);
    ASSERT_EQ(post_as("/api/agent/message", {{"session_id", session}, {"content", "支持 3 期和 6 期免息"}},
                      agent_token)
                  .result(),
              Status::ok);
    // A new conversation that no agent joins, so this miss stays without an answer.
    ask("今天几号");

    auto misses = get_json("/api/admin/knowledge/miss", admin_token);
    ASSERT_EQ(misses.size(), 2) << "one per conversation and question: " << misses.dump();
    // The newest miss comes first, so the earlier question is at index 1. This is a reference into
    // `misses` and must not be used once the list is read again below.
    const auto& instalments = misses[1];
    EXPECT_EQ(instalments["question"], "你们支持分期付款吗");
    EXPECT_EQ(instalments["agent_answer"], "支持 3 期和 6 期免息");
    EXPECT_EQ(instalments["status"], "pending");

    const auto resolve = [&](const json& missed) {
        return post_as("/api/admin/knowledge/miss/" + std::to_string(missed["id"].get<std::int64_t>()) +
                           "/resolve",
                       json::object(), admin_token);
    };
    ASSERT_EQ(resolve(instalments).result(), Status::ok);
    // Resolving is done once; a repeat gets a conflict, so it cannot create a second entry.
    EXPECT_EQ(resolve(instalments).result(), Status::conflict);
    EXPECT_EQ(answer_to("可以分期付款吗"), "支持 3 期和 6 期免息");

    // Without any answer to learn from, the entry waits, disabled, for someone to write one.
    const auto made = json_of(resolve(misses[0]))["id"].get<std::int64_t>();
    EXPECT_EQ(item(made)["active"], false);
    EXPECT_EQ(item(made)["answer"], "");
    misses = get_json("/api/admin/knowledge/miss", admin_token);
    EXPECT_EQ(misses[0]["status"], "resolved");
    // A miss counts as learned once an entry was made from it, even though that entry is still
    // disabled.
    EXPECT_EQ(misses[0]["learned"], true);
}

// Follows templates from a built-in one, applied twice, to the tenant's own, which is published,
// applied by another tenant and withdrawn. The counts depend on the order: the tenant starts with
// no knowledge, so the first apply imports everything and the second skips everything.
TEST_F(KnowledgeTest, TemplatesAddOnlyNewQuestionsAndPublishedOnesReachEveryTenantsMarket) {
    const auto builtin = get_json("/api/templates", admin_token)["items"];
    ASSERT_GE(builtin.size(), 4);
    for (const auto& found : builtin) {
        EXPECT_GE(found["count"].get<int>(), 20) << found["key"];
        EXPECT_FALSE(found["categories"].empty()) << found["key"];
    }
    const auto key = builtin[0]["key"].get<std::string>();
    const auto first = json_of(post_as("/api/templates/" + key + "/apply", json::object(), admin_token));
    EXPECT_EQ(first["imported"], builtin[0]["count"]);
    EXPECT_EQ(first["skipped"], 0);
    const auto again = json_of(post_as("/api/templates/" + key + "/apply", json::object(), admin_token));
    EXPECT_EQ(again["imported"], 0);
    EXPECT_EQ(again["skipped"], builtin[0]["count"]);
    EXPECT_EQ(post_as("/api/templates/nothing/apply", json::object(), admin_token).result(),
              Status::not_found);

    add({{"question", "营业时间？"}, {"answer", "每天 9 点到 21 点"}});
    // The tenant's template is made from its knowledge as it stands: the applied built-in entries
    // plus the one just added, hence the count of one more below.
    const auto own =
        json_of(post_as("/api/templates/mine", {{"name", "本店知识包"}, {"industry", "零售"}}, admin_token));
    const auto own_id = std::to_string(own["id"].get<std::int64_t>());
    const auto mine = get_json("/api/templates/mine", admin_token)["items"];
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0]["count"], builtin[0]["count"].get<int>() + 1);
    EXPECT_EQ(mine[0]["published"], false);

    const auto other = accounts.tenant("隔壁小店");
    const auto other_admin = accounts.sign_in(accounts.user(other, auth::Role::admin));
    EXPECT_TRUE(get_json("/api/templates/market", other_admin)["items"].empty());
    // Answers 404 and not 403, so the other tenant does not learn that the id exists.
    EXPECT_EQ(post_as("/api/templates/shared/" + own_id + "/apply", json::object(), other_admin).result(),
              Status::not_found)
        << "an unpublished template is its owner's only";

    // The same endpoint publishes and withdraws, and the reply gives the new state. The test calls
    // it twice, with opposite results.
    EXPECT_EQ(json_of(post_as("/api/templates/mine/" + own_id + "/toggle", json::object(),
                              admin_token))["published"],
              true);
    const auto market = get_json("/api/templates/market", other_admin)["items"];
    ASSERT_EQ(market.size(), 1);
    EXPECT_EQ(market[0]["company"], accounts.tenant_name(tenant));
    EXPECT_EQ(market[0]["type"], "shared");
    EXPECT_EQ(market[0]["mine"], false);
    EXPECT_EQ(get_json("/api/templates/market", admin_token)["items"][0]["mine"], true);

    // Another tenant that has some of it already gets only the rest; "营业时间" matches in other words.
    post_as("/api/admin/knowledge", {{"question", "营业 时间"}, {"answer", "全天"}}, other_admin);
    const auto shared =
        json_of(post_as("/api/templates/shared/" + own_id + "/apply", json::object(), other_admin));
    // Questions are compared without spaces and punctuation: "营业 时间" equals "营业时间？". Of the
    // built-in count plus one, that one is skipped and the rest are imported.
    EXPECT_EQ(shared["skipped"], 1);
    EXPECT_EQ(shared["imported"], builtin[0]["count"]);

    EXPECT_EQ(json_of(post_as("/api/templates/mine/" + own_id + "/toggle", json::object(),
                              admin_token))["published"],
              false);
    EXPECT_TRUE(get_json("/api/templates/market", other_admin)["items"].empty());
}

// Three of the four questions ask about returns in different words and form one suggestion with
// frequency 3; the one about invoices forms the second. The first is applied and the other
// ignored, to compare what each leaves behind.
TEST_F(KnowledgeTest, SuggestionsGroupRewordedMissesOnceAndApplyingOneTeachesTheBot) {
    for (const auto* question : {"怎么退货", "如何退货？", "退货流程是什么", "怎么开发票"}) {
        ask(question);
    }
    const auto generate = [&] {
        return json_of(
            post_as("/api/analytics/suggestions/generate", json::object(), admin_token))["created"];
    };
    EXPECT_EQ(generate(), 2);
    EXPECT_EQ(generate(), 0) << "a second run adds nothing";

    const auto pending = get_json("/api/analytics/suggestions?status=pending", admin_token);
    ASSERT_TRUE(pending.is_array());
    ASSERT_EQ(pending.size(), 2);
    // The more frequent suggestion is listed first. The code below relies on it: pending[0] is the
    // one about returns, pending[1] the one about invoices.
    EXPECT_EQ(pending[0]["frequency"], 3);
    EXPECT_EQ(pending[0]["candidate_answer"], "");
    EXPECT_EQ(pending[0]["status"], "pending");
    EXPECT_EQ(pending[0]["period_start"].get<std::string>().size(), 25);

    const auto id = [](const json& suggestion) {
        return std::to_string(suggestion["id"].get<std::int64_t>());
    };
    const auto applied = json_of(
        post_as("/api/analytics/suggestions/" + id(pending[0]) + "/apply", json::object(), admin_token));
    EXPECT_FALSE(applied["msg"].get<std::string>().empty());
    ASSERT_EQ(post_as("/api/analytics/suggestions/" + id(pending[1]) + "/ignore", json::object(), admin_token)
                  .result(),
              Status::ok);
    // An ignored suggestion is settled and cannot be applied later.
    EXPECT_EQ(post_as("/api/analytics/suggestions/" + id(pending[1]) + "/apply", json::object(), admin_token)
                  .result(),
              Status::conflict);

    EXPECT_EQ(get_json("/api/analytics/suggestions?status=applied", admin_token).size(), 1);
    EXPECT_EQ(get_json("/api/analytics/suggestions", admin_token).size(), 2);
    // An unknown status is an error, not a filter that matches nothing.
    EXPECT_EQ(get_as(server, "/api/analytics/suggestions?status=odd", admin_token).result(),
              Status::bad_request);
    const auto knowledge = get_json("/api/admin/knowledge", admin_token);
    // Only the applied suggestion became an entry, and it carries the suggestion's question.
    ASSERT_EQ(knowledge.size(), 1);
    EXPECT_EQ(knowledge[0]["question"], pending[0]["question"]);
    // The misses it grew from are learned; the ignored ones' stay pending.
    int learned = 0;
    for (const auto& missed : get_json("/api/admin/knowledge/miss", admin_token)) {
        learned += missed["learned"].get<bool>() ? 1 : 0;
    }
    // Matches the frequency of the applied suggestion: its three misses are marked, the invoice
    // question is not.
    EXPECT_EQ(learned, 3);
    EXPECT_EQ(generate(), 0) << "an ignored question is not suggested again";
}

// Writes the rows straight into the store, so the test need not go through the conversations that
// would normally produce them.
TEST(KnowledgeIsolationTest, NoTenantReadsAnothersMissesTemplatesOrSuggestions) {
    struct Target {
        const char* path;
        const char* sql; // the tenant's id as ?1
        // Texts that occur only in the inserted row, so each can be traced to the tenant that owns
        // it.
        std::vector<std::string> markers;
    };
    const Target targets[] = {
        {"/api/admin/knowledge/miss",
         "INSERT INTO knowledge_misses (tenant_id, question, agent_answer, created_at)"
         " VALUES (?1, '甲方未命中', '甲方人工答', 1)",
         {"甲方未命中", "甲方人工答"}},
        {"/api/templates/mine",
         "INSERT INTO knowledge_templates (tenant_id, name, description, items, item_count, created_at)"
         " VALUES (?1, '甲方模板', '甲方描述', '[]', 0, 1)",
         {"甲方模板", "甲方描述"}},
        {"/api/analytics/suggestions",
         "INSERT INTO knowledge_suggestions (tenant_id, question, question_key, frequency, period_start,"
         " candidate_answer, created_at, updated_at) VALUES (?1, '甲方建议', 'k', 2, 1, '甲方候选', 1, 1)",
         {"甲方建议", "甲方候选"}},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.path);
        // A fresh server for each target keeps the rows of one case out of the next.
        TestServer server;
        // Seeds the row for the tenant it is handed, then returns the path to read and the texts
        // to look for.
        expect_tenant_isolation(server, [&target](TestServer& s, const TenantSide& a) {
            s.services().store.write([&](store::Database& db) {
                store::Statement insert{db, target.sql};
                insert.bind(1, a.tenant.value).run();
            });
            return Exposure{target.path, target.markers};
        });
    }
}

TEST(DailyJobTest, IsDueAtTheLocalTimeOfDayInItsZone) {
    using std::chrono::hours;
    using std::chrono::minutes;
    // 2026-03-01T00:00:00Z
    constexpr std::int64_t march_first = 1'772'323'200;
    struct Case {
        const char* what;
        std::int64_t now;
        std::int64_t due;
    };
    // Midnight UTC is 08:00 in Shanghai, so 03:00 there is five hours before march_first. Nine
    // hours before it is 23:00 local time, and the job is due four hours later. At 03:00 sharp the
    // result moves on a full day, from -5 h to +19 h: it is always later than now. The last case
    // starts at 03:01 on February 28 and has to cross the end of the month.
    const Case cases[] = {
        {"before 03:00 in Shanghai (18:00 UTC the day before)", march_first - 9 * 3600,
         march_first - 5 * 3600},
        {"at 03:00 exactly: the next day", march_first - 5 * 3600, march_first + 19 * 3600},
        {"just after", march_first - 5 * 3600 + 1, march_first + 19 * 3600},
        {"from the last day of February", march_first - 24 * 3600 - 5 * 3600 + 60, march_first - 5 * 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument is the local time of day, the third the zone's offset east of UTC.
        EXPECT_EQ(cluster::next_daily(c.now, hours(3), hours(8)), c.due);
    }
}

} // namespace
} // namespace corvana::server::testing
