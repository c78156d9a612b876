// Who answers a visitor, as the console configures it over HTTP: the tenant's settings and what they
// change for visitors, sensitive words, transfer rules with their trial and log, bots and their
// routing, the widget's own reading of its settings; who may change them and what another tenant
// reaches.
#include "accounts_fixture.hpp"
#include "chat/knowledge_base.hpp"
#include "llm/chat_model.hpp"
#include "tenancy/tenant_settings.hpp"
#include "ws_client.hpp"

#include <gtest/gtest.h>
#include <mutex>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;

// A signed-in administrator and agent of one tenant come from the base, and these helpers act
// around them: the console's side goes over HTTP with `admin_token`, the visitor's side through a
// chat session and its WebSocket. gtest builds a new fixture object for each test, so the server,
// the tenant and the visitor counter start afresh and a test may assert exact counts of logs,
// words or bots.
class AnsweringTest : public TenantApiTest {
  protected:
    // The default argument lets plain tests construct the fixture without arguments, while
    // ModelAnsweringTest passes options that carry its fake model. With `TestTime::real`, moving
    // the inherited `clock` changes nothing for the server.
    explicit AnsweringTest(TestServerOptions options = {})
        : TenantApiTest(TestTime::real, std::move(options)) {}

    // `pairs` is an array of `{key, value}` objects, saved as the administrator. The raw response
    // is returned unchecked, so that the same helper serves tests of a save and tests of a
    // refusal.
    http::Response put_settings(const json& pairs) {
        return send(Verb::put, "/api/admin/settings", pairs, admin_token);
    }

    // Each call is a different visitor: the counter is raised before use, so the first is "c-1"
    // and the next "c-2". `extra` is merged last, so a member of the same name replaces the
    // default; only the session id comes back.
    std::string visitor(const json& extra = json::object()) {
        json body{{"client_id", "c-" + std::to_string(++visitors_)}, {"company_id", tenant.value}};
        body.update(extra);
        return start_conversation(body);
    }

    // Like `visitor`, but it returns the whole reply, for tests that read the greeting and the
    // quick questions. The status is not checked here.
    json start(const json& extra = json::object()) {
        json body{{"client_id", "c-" + std::to_string(++visitors_)}, {"company_id", tenant.value}};
        body.update(extra);
        return json::parse(post_json(server, "/api/chat/session", body).body());
    }

    // The session id in the path is what ties the socket to its conversation; no token is passed.
    WsClient channel(const std::string& session_id) {
        return WsClient{server.port(), "/api/ws/chat/" + session_id};
    }

    // What the visitor gets back for a message: the bot's answer, or the hand-over's status frame.
    json answer_to(const std::string& text, const json& extra = json::object()) {
        // A new visitor is made for each call, so no earlier message can influence the answer. One
        // frame is read, so use it only where the first frame back is the one of interest.
        auto ws = channel(visitor(extra));
        ws.send({{"type", "message"}, {"content", text}});
        return ws.receive();
    }

    // Writes through the store instead of the console's endpoint, so none of the endpoint's checks
    // run. Without `bot` the item belongs to the tenant's global knowledge; with it, to that bot
    // alone.
    std::int64_t knowledge(const std::string& question, const std::string& answer,
                           std::optional<std::int64_t> bot = std::nullopt) {
        return server.services().store.write([&](store::Database& db) {
            return chat::insert_knowledge(db, tenant, {question, answer, "", "", bot}, 1);
        });
    }

    std::int64_t create(std::string_view path, const json& body) {
        // A creation as the administrator that must succeed. The status is checked with EXPECT
        // because gtest's ASSERT macros only compile in functions returning void; the body is
        // printed to show why a creation was refused.
        const auto response = post_as(path, body, admin_token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response)["id"].get<std::int64_t>();
    }

    // The limit of 50 is far above what a test here produces, so the size of the returned array is
    // the number of hand-overs.
    json transfer_logs() { return get_json("/api/transfer-rules/logs?limit=50", admin_token)["items"]; }

    // Shared by `visitor` and `start`, so client ids stay distinct when a test uses both.
    int visitors_ = 0;
};

// The defaults must be read before the first save, while the new tenant has no settings of its
// own. The same keys are then read back to show the change, and one is blanked to show the way
// back.
TEST_F(AnsweringTest, SettingsAreReadWithTheirDefaultsAndTypesAndWrittenAsText) {
    auto settings = get_json("/api/admin/settings", admin_token);
    // Comparing with JSON values pins the type as well as the value: `true` must be a boolean and
    // 368 a number, since nlohmann::json does not hold the text "368" equal to the number.
    // `widget_auto_open` is a number too, 0 and not `false`.
    EXPECT_EQ(settings["ai_enabled"], true);
    EXPECT_EQ(settings["widget_width"], 368);
    EXPECT_EQ(settings["widget_primary_color"], "#2563eb");
    EXPECT_EQ(settings["widget_position"], "right");
    EXPECT_EQ(settings["widget_auto_open"], 0);
    EXPECT_EQ(settings["widget_quick_limit"], 2);
    EXPECT_EQ(settings["log_retention_days"], 180);
    EXPECT_EQ(settings["widget_title_zh"], "Corvana智能客服");
    EXPECT_EQ(settings["welcome_en"], "Hello! I'm your AI assistant. How can I help you?");

    // Values are sent as text whatever their type, so 420 travels as "420". `json::array` keeps
    // the outer list an array, while each inner list of string-keyed pairs becomes an object.
    ASSERT_EQ(put_settings(json::array({{{"key", "welcome_zh"}, {"value", "  欢迎光临  "}},
                                        {{"key", "ai_enabled"}, {"value", "false"}},
                                        {{"key", "widget_width"}, {"value", "420"}},
                                        {{"key", "widget_position"}, {"value", "left"}},
                                        {{"key", "widget_primary_color"}, {"value", "#0F766E"}},
                                        {{"key", "widget_auto_open"}, {"value", "0"}},
                                        {{"key", "quick_questions_zh"}, {"value", "运费\n\n发票\n"}}}))
                  .result(),
              Status::ok);
    settings = get_json("/api/admin/settings", admin_token);
    // Spaces around a single-line text are trimmed on saving. The multi-line quick questions below
    // come back exactly as sent, with their blank line and last newline; blank lines are dropped
    // only when a visitor's list is made.
    EXPECT_EQ(settings["welcome_zh"], "欢迎光临");
    EXPECT_EQ(settings["ai_enabled"], false);
    EXPECT_EQ(settings["widget_width"], 420);
    EXPECT_EQ(settings["widget_position"], "left");
    EXPECT_EQ(settings["widget_primary_color"], "#0F766E");
    EXPECT_EQ(settings["quick_questions_zh"], "运费\n\n发票\n");

    // A blank value returns the key to its default.
    ASSERT_EQ(put_settings(json::array({{{"key", "widget_width"}, {"value", ""}}})).result(), Status::ok);
    EXPECT_EQ(get_json("/api/admin/settings", admin_token)["widget_width"], 368);
}

TEST_F(AnsweringTest, SettingsOutsideTheirRulesAreRefusedNamingTheFieldAndNothingIsWritten) {
    // One character over the limit of 60. The string has to outlive `cases`, which keeps only the
    // pointer from `c_str()`.
    const std::string too_long(61, 'x');
    struct Case {
        const char* key;
        const char* value;
        const char* detail;
    };
    // Each entry breaks one rule: a number beyond its range (600 where 520 is the most), text
    // where a number belongs, a value outside a fixed choice, a text too long, and a key that is
    // no setting at all.
    const Case cases[] = {
        {"widget_width", "600", "窗口宽度应为 300 到 520 之间的整数"},
        {"widget_height", "abc", "窗口高度应为 360 到 800 之间的整数"},
        {"widget_quick_limit", "5", "快捷问题显示数量应为 1 到 4 之间的整数"},
        {"widget_primary_color", "red;background:url(x)", "主题色应为 #rgb 或 #rrggbb 形式的颜色"},
        {"widget_position", "top", "悬浮位置应为 left 或 right"},
        {"ai_enabled", "yes", "AI 自动应答应为 true 或 false"},
        {"widget_title_zh", too_long.c_str(), "窗口标题（中文）不能超过 60 个字符"},
        {"admin_password", "x", "未知的设置项：admin_password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The first pair is valid: a refusal must leave it unwritten too.
        const auto response = put_settings(json::array(
            {{{"key", "welcome_zh"}, {"value", "不应写入"}}, {{"key", c.key}, {"value", c.value}}}));
        EXPECT_EQ(response.result(), Status::bad_request);
        EXPECT_EQ(json_of(response)["detail"], c.detail);
    }
    // Read once after the loop: had any of the refused saves written its valid first pair, the
    // text would be found here.
    EXPECT_NE(get_json("/api/admin/settings", admin_token)["welcome_zh"], "不应写入");
    EXPECT_EQ(put_settings({{"key", "welcome_zh"}}).result(), Status::bad_request) << "not an array";
    // The empty array holds no pair that could be refused for its value, so the 403 comes from the
    // agent's role.
    EXPECT_EQ(send(Verb::put, "/api/admin/settings", json::array(), agent_token).result(), Status::forbidden);
}

TEST_F(AnsweringTest, SavedTextsGreetANewVisitorInItsLanguage) {
    ASSERT_EQ(
        put_settings(json::array({{{"key", "welcome_zh"}, {"value", "欢迎来到本店"}},
                                  {{"key", "welcome_en"}, {"value", "Welcome to our shop"}},
                                  {{"key", "quick_questions_zh"}, {"value", "运费多少\n \n发票\n一\n二\n三"}},
                                  {{"key", "quick_questions_en"}, {"value", "Shipping?"}}}))
            .result(),
        Status::ok);
    // No `lang` is sent, and the Chinese texts are used.
    auto zh = start();
    EXPECT_EQ(zh["welcome"], "欢迎来到本店");
    // Of the six lines saved, the one holding a single space is dropped, which leaves five; the
    // cut to four then loses "三". The default `widget_quick_limit` of 2 does not shorten this
    // list.
    EXPECT_EQ(zh["quick_questions"], json({"运费多少", "发票", "一", "二"}))
        << "blank lines dropped, at most 4";
    auto en = start({{"lang", "en"}});
    EXPECT_EQ(en["welcome"], "Welcome to our shop");
    EXPECT_EQ(en["quick_questions"], json({"Shipping?"}));

    // The tenant has no knowledge, so an ordinary question ends at the fallback text, which is
    // read from the saved setting when the visitor writes.
    ASSERT_EQ(put_settings(json::array({{{"key", "fallback_zh"}, {"value", "这个问题请留言"}}})).result(),
              Status::ok);
    EXPECT_EQ(answer_to("今天天气怎么样")["content"], "这个问题请留言");
}

TEST_F(AnsweringTest, WithAiOffEveryInquiryGoesToTheQueueWithItsOwnTrigger) {
    // An item that matches the question exactly is stored first. Without it, a missing bot answer
    // could also mean that the bot had nothing to say.
    knowledge("运费多少", "满 99 元包邮");
    ASSERT_EQ(put_settings(json::array({{{"key", "ai_enabled"}, {"value", "false"}}})).result(), Status::ok);
    const auto id = visitor();
    auto ws = channel(id);
    ws.send({{"type", "message"}, {"content", "运费多少"}});
    // The hand-over frame is awaited first, and only then is the channel checked for anything
    // further; an answer sent alongside the hand-over would show up there.
    EXPECT_EQ(ws.receive_type("transfer_result")["status"], "waiting");
    EXPECT_FALSE(ws.maybe_receive()) << "no bot answer";
    const auto logs = transfer_logs();
    ASSERT_EQ(logs.size(), 1U);
    EXPECT_EQ(logs[0]["session_id"], id);
    EXPECT_EQ(logs[0]["trigger_type"], "ai_disabled");
}

TEST_F(AnsweringTest, SensitiveWordsBlockOrFlagVisitorMessages) {
    // The word is sent with spaces around it and must be listed without them, which the conflict
    // check below also relies on.
    EXPECT_EQ(create("/api/admin/sensitive", {{"word", "  违禁词  "}, {"action", "block"}}) > 0, true);
    create("/api/admin/sensitive", {{"word", "返现"}, {"action", "flag"}});
    const auto listed = get_json("/api/admin/sensitive", admin_token);
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0]["word"], "违禁词");
    EXPECT_EQ(listed[0]["action"], "block");
    EXPECT_EQ(listed[1]["action"], "flag");

    struct Refusal {
        json body;
        Status status;
        const char* detail;
    };
    // The first entry differs from the stored word only in its action and still conflicts, so a
    // tenant holds a word once. In the second, " *  " counts as empty although it has a character
    // that is not a space.
    const Refusal refusals[] = {
        {{{"word", "违禁词"}, {"action", "flag"}}, Status::conflict, "该敏感词已存在"},
        {{{"word", " *  "}, {"action", "block"}}, Status::bad_request, "敏感词不能为空"},
        {{{"word", "x"}, {"action", "delete"}}, Status::bad_request, "动作应为拦截（block）或告警（flag）"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.body.dump());
        const auto response = post_as("/api/admin/sensitive", r.body, admin_token);
        EXPECT_EQ(response.result(), r.status);
        EXPECT_EQ(json_of(response)["detail"], r.detail);
    }

    // Blocked: the visitor reads why, and neither the bot nor the agents ever see the message.
    const auto id = visitor();
    auto ws = channel(id);
    // Spaces between the characters do not hide the word: "违 禁 词" matches the stored "违禁词".
    ws.send({{"type", "message"}, {"content", "这里有 违 禁 词"}});
    const auto refused = ws.receive();
    EXPECT_EQ(refused["type"], "error");
    EXPECT_EQ(refused["detail"], "消息包含敏感内容，未发送");
    EXPECT_TRUE(server.services().chat.history(tenant, id).empty());
    // The blocked text is kept in a table of its own, outside the conversation, so it is read from
    // the database. The visitor's text is stored as typed, spaces included, while `words` names
    // the matching entries as a JSON array in text form.
    const auto kept = server.services().store.read([&](store::Database& db) {
        store::Statement select{db, "SELECT content, words FROM blocked_messages WHERE session_id = ?"};
        select.bind(1, id);
        EXPECT_TRUE(select.step());
        return std::pair{select.column_text(0), select.column_text(1)};
    });
    EXPECT_EQ(kept.first, "这里有 违 禁 词");
    EXPECT_EQ(kept.second, R"(["违禁词"])");

    // Flagged: it goes on, marked.
    ws.send({{"type", "message"}, {"content", "返现活动是真的吗"}});
    // The connection survives the earlier refusal, and a flagged message still gets its answer
    // from the bot.
    EXPECT_EQ(ws.receive()["sender"], "ai");
    const auto history = get_json("/api/agent/sessions/" + id + "/history", agent_token);
    json marked;
    // Picks out the visitor's message from among the bot's. The blocked message never entered the
    // history, so the flagged one is the only message from the customer.
    for (const auto& message : history["messages"]) {
        if (message["sender"] == "customer") {
            marked = message;
        }
    }
    EXPECT_EQ(marked["flagged_words"], json({"返现"})) << "the agents see why it is marked";

    const auto word = listed[0]["id"].get<std::int64_t>();
    ASSERT_EQ(
        send(Verb::delete_, "/api/admin/sensitive/" + std::to_string(word), nullptr, admin_token).result(),
        Status::ok);
    // The very word that was refused before goes through on the same open connection, so the
    // deletion takes effect without a new session.
    ws.send({{"type", "message"}, {"content", "违禁词"}});
    EXPECT_EQ(ws.receive()["type"], "message") << "a deleted word blocks no more";
    EXPECT_EQ(
        send(Verb::delete_, "/api/admin/sensitive/" + std::to_string(word), nullptr, admin_token).result(),
        Status::not_found);
}

// One rule is followed through its whole life: created, tried, triggered by a real visitor, edited
// and deleted. The steps build on each other, as the rule's id and the counts of rules and logs
// carry over from one to the next.
TEST_F(AnsweringTest, TransferRulesAreManagedTriedAndLogged) {
    auto rules = get_json("/api/transfer-rules", admin_token)["items"];
    ASSERT_EQ(rules.size(), 3U) << "every tenant starts with the built-in rules";
    for (const auto& rule : rules) {
        EXPECT_TRUE(rule["builtin"].get<bool>());
        EXPECT_FALSE(rule["rule_type_label"].get<std::string>().empty());
    }
    // A built-in rule cannot be deleted: the request is answered with 409, and the count of four
    // after the next creation shows that all three are still there.
    const auto builtin = rules[0]["id"].get<std::int64_t>();
    EXPECT_EQ(
        send(Verb::delete_, "/api/transfer-rules/" + std::to_string(builtin), nullptr, admin_token).result(),
        Status::conflict);

    // The keyword list holds the same word twice, once with spaces around it, and a blank entry.
    // After trimming, dropping blanks and removing duplicates, one keyword is left.
    const auto id = create("/api/transfer-rules", {{"name", "退货纠纷"},
                                                   {"rule_type", "explicit_request"},
                                                   {"keywords", {" 退货纠纷 ", "", "退货纠纷"}},
                                                   {"threshold", 0.3},
                                                   {"priority", 5}});
    rules = get_json("/api/transfer-rules", admin_token)["items"];
    ASSERT_EQ(rules.size(), 4U);
    EXPECT_EQ(rules[1]["id"], id) << "in evaluation order: after the safety rule's priority 1";
    EXPECT_EQ(rules[1]["keywords"], json({"退货纠纷"}));
    EXPECT_EQ(rules[1]["enabled"], true);
    EXPECT_EQ(rules[1]["builtin"], false);

    // The keyword stands in the middle of a longer sentence, so a rule matches on containing it
    // and not on the whole text.
    const auto trial = post_as("/api/transfer-rules/test", {{"text", "我要退货纠纷处理"}}, admin_token);
    ASSERT_EQ(trial.result(), Status::ok);
    const auto verdict = json_of(trial);
    EXPECT_EQ(verdict["triggered"], true);
    EXPECT_EQ(verdict["rule_id"], id);
    EXPECT_EQ(verdict["keywords_hit"], json({"退货纠纷"}));
    EXPECT_EQ(json_of(post_as("/api/transfer-rules/test", {{"text", "运费多少"}}, admin_token))["triggered"],
              false);

    // The engine takes the very decision the trial showed, and logs it with the conversation.
    const auto session = visitor();
    auto ws = channel(session);
    ws.send({{"type", "message"}, {"content", "我要退货纠纷处理"}});
    EXPECT_EQ(ws.receive_type("transfer_result")["status"], "waiting");
    const auto logs = transfer_logs();
    // One entry, although two trials ran before this message: a trial decides but leaves nothing
    // in the log.
    ASSERT_EQ(logs.size(), 1U);
    EXPECT_EQ(logs[0]["trigger_type"], "explicit_request");
    // `trigger_detail` is a string that itself holds JSON, so it needs a second parse.
    // `context_snapshot` below arrives as an object and is read directly.
    const auto detail = json::parse(logs[0]["trigger_detail"].get<std::string>());
    EXPECT_EQ(detail["keywords"], json({"退货纠纷"}));
    EXPECT_EQ(detail["rule_id"], id);
    // The last message of the snapshot is the one that caused the hand-over, so the snapshot is
    // taken with that message already in it.
    EXPECT_EQ(logs[0]["context_snapshot"]["messages"].back()["content"], "我要退货纠纷处理");

    // Disabled with the whole rule, as the console toggles it: the rule decides nothing.
    auto whole = rules[0];
    whole["enabled"] = false;
    ASSERT_EQ(send(Verb::put, "/api/transfer-rules/" + std::to_string(id), whole, admin_token).result(),
              Status::ok);
    EXPECT_EQ(json_of(post_as("/api/transfer-rules/test", {{"text", "我要退货纠纷处理"}},
                              admin_token))["triggered"],
              false);
    // An edit without `enabled` keeps the rule's state.
    ASSERT_EQ(send(Verb::put, "/api/transfer-rules/" + std::to_string(id),
                   {{"name", "退货纠纷"}, {"rule_type", "explicit_request"}, {"keywords", {"纠纷"}}},
                   admin_token)
                  .result(),
              Status::ok);
    // The rule is found by its id, because its place in the list depends on its priority, which
    // this edit has changed.
    for (const auto& rule : get_json("/api/transfer-rules", admin_token)["items"]) {
        if (rule["id"] == id) {
            EXPECT_EQ(rule["enabled"], false);
            EXPECT_EQ(rule["priority"], 100) << "the form's priority, absent: the default";
        }
    }

    struct Refusal {
        json body;
        const char* detail;
    };
    // Each body is wrong in one field only, so the detail must name that field. The creation
    // endpoint answers all of them with 400.
    const Refusal refusals[] = {
        {{{"name", " "}, {"rule_type", "explicit_request"}}, "规则名称不能为空"},
        {{{"name", "x"}, {"rule_type", "weather"}}, "未知的触发类型"},
        {{{"name", "x"}, {"rule_type", "explicit_request"}, {"threshold", 1.5}}, "触发阈值应在 0 到 1 之间"},
        {{{"name", "x"}, {"rule_type", "explicit_request"}, {"priority", -1}}, "优先级应为 0 到 9999 的整数"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.body.dump());
        const auto response = post_as("/api/transfer-rules", r.body, admin_token);
        EXPECT_EQ(response.result(), Status::bad_request);
        EXPECT_EQ(json_of(response)["detail"], r.detail);
    }
    ASSERT_EQ(send(Verb::delete_, "/api/transfer-rules/" + std::to_string(id), nullptr, admin_token).result(),
              Status::ok);
    EXPECT_EQ(send(Verb::delete_, "/api/transfer-rules/" + std::to_string(id), nullptr, admin_token).result(),
              Status::not_found);
}

// Two visitors are handed over one after the other, each awaited before the next begins, so the
// order of the log entries is certain.
TEST_F(AnsweringTest, TheLogIsNewestFirstAndHoldsEveryKindOfHandOver) {
    const auto by_visitor = visitor();
    auto ws = channel(by_visitor);
    ws.send({{"type", "transfer"}});
    EXPECT_EQ(ws.receive_type("transfer_result")["status"], "waiting");
    const auto by_rule = visitor();
    auto other = channel(by_rule);
    // No rule was created in this test: the text sets off one of the built-in rules every tenant
    // starts with.
    other.send({{"type", "message"}, {"content", "着火了救命"}});
    EXPECT_EQ(other.receive_type("transfer_result")["status"], "waiting");

    const auto logs = transfer_logs();
    ASSERT_EQ(logs.size(), 2U);
    EXPECT_EQ(logs[0]["session_id"], by_rule);
    EXPECT_EQ(logs[0]["trigger_type"], "emergency_safety");
    EXPECT_EQ(logs[1]["session_id"], by_visitor);
    EXPECT_EQ(logs[1]["trigger_type"], "manual");
    // The comparison covers the whole object, so an added member such as an empty `keywords` list
    // would fail it.
    EXPECT_EQ(json::parse(logs[1]["trigger_detail"].get<std::string>()), json({{"detail", "访客点击转人工"}}))
        << "no keyword list where no keyword decided";
    // This visitor wrote no message before asking for an agent, and the snapshot is still an
    // object.
    EXPECT_TRUE(logs[1]["context_snapshot"].is_object());
    EXPECT_EQ(get_json("/api/transfer-rules/logs?limit=1", admin_token)["items"].size(), 1U);
}

// The same question is stored twice with different answers, globally and for the bot, so the
// answer's text tells which knowledge was used. The test then changes one condition at a time: the
// channel, the bot's active state, and whether the bot exists.
TEST_F(AnsweringTest, BotsAreManagedAndAnswerFromTheirOwnKnowledgeOnTheirChannels) {
    knowledge("发票怎么开\n可以开发票吗", "全局：电子发票");
    // The name is trimmed, and the routing keywords are cleaned like those of a transfer rule:
    // blanks and repeats go, leaving "发票".
    const auto bot = create("/api/bots", {{"name", " 售后小王 "},
                                          {"description", "你是售后客服小王"},
                                          {"channel_types", {"web"}},
                                          {"routing_keywords", {"发票", " ", "发票"}},
                                          {"is_default", false}});
    // The console gives the bot knowledge of its own.
    const auto owned =
        create("/api/admin/knowledge",
               {{"question", "发票怎么开"}, {"answer", "小王：在订单页申请开票"}, {"bot_id", bot}});
    const auto items = get_json("/api/admin/knowledge", admin_token);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0]["id"], owned);
    EXPECT_EQ(items[0]["bot_id"], bot);
    EXPECT_EQ(items[1]["bot_id"], nullptr);
    // Each body has one fault: an owner that does not exist, a question of spaces only, and an
    // attachment that is a script address.
    for (const auto& [body, detail] :
         {std::pair{json{{"question", "x"}, {"answer", "y"}, {"bot_id", 999999}}, "归属机器人不存在"},
          std::pair{json{{"question", " "}, {"answer", "y"}}, "问题和答案不能为空"},
          std::pair{json{{"question", "x"}, {"answer", "y"}, {"attachment", "javascript:alert(1)"}},
                    "附件地址无效"}}) {
        SCOPED_TRACE(body.dump());
        const auto refused = post_as("/api/admin/knowledge", body, admin_token);
        EXPECT_EQ(refused.result(), Status::bad_request);
        EXPECT_EQ(json_of(refused)["detail"], detail);
    }

    auto bots = get_json("/api/bots", admin_token);
    ASSERT_EQ(bots.size(), 1U);
    // Compared as a whole, so a field added to the reply must be added here as well. `qa_count` is
    // 1 because only the bot's own item counts, not the global one; `active` was not sent at
    // creation and comes out true.
    EXPECT_EQ(bots[0], json({{"id", bot},
                             {"name", "售后小王"},
                             {"description", "你是售后客服小王"},
                             {"channel_types", {"web"}},
                             {"routing_keywords", {"发票"}},
                             {"is_default", false},
                             {"active", true},
                             {"qa_count", 1}}));

    // The bot is not a default; the keyword "发票" in the message routes to it. A visitor who names
    // no source counts as coming from "web", the bot's only channel.
    EXPECT_EQ(answer_to("发票怎么开")["content"], "小王：在订单页申请开票");
    EXPECT_EQ(answer_to("发票怎么开", {{"source", "wecom"}})["content"], "全局：电子发票")
        << "not its channel";

    // Inactive: the global knowledge answers again.
    auto whole = bots[0];
    // The listed object is sent back with one field changed, so a PUT accepts what the list
    // returned, including `id` and `qa_count`.
    whole["active"] = false;
    ASSERT_EQ(send(Verb::put, "/api/bots/" + std::to_string(bot), whole, admin_token).result(), Status::ok);
    EXPECT_EQ(answer_to("发票怎么开")["content"], "全局：电子发票");

    struct Refusal {
        json body;
        const char* detail;
    };
    const Refusal refusals[] = {
        {{{"name", "  "}}, "机器人名称不能为空"},
        {{{"name", "x"}, {"channel_types", {"web", "fax"}}}, "未知的渠道：fax"},
        {{{"name", std::string(33, 'x')}}, "机器人名称不能超过 32 个字符"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.body.dump());
        const auto response = post_as("/api/bots", r.body, admin_token);
        EXPECT_EQ(response.result(), Status::bad_request);
        EXPECT_EQ(json_of(response)["detail"], r.detail);
    }

    // Deleting a bot returns its knowledge to the global base.
    ASSERT_EQ(send(Verb::delete_, "/api/bots/" + std::to_string(bot), nullptr, admin_token).result(),
              Status::ok);
    EXPECT_TRUE(get_json("/api/bots", admin_token).empty());
    // Both items must now have no owner: the one that was global from the start and the one the
    // bot had. The count would be 1 if the deletion had removed the bot's item or left it pointing
    // at the bot.
    const auto owners = server.services().store.read([&](store::Database& db) {
        store::Statement select{
            db, "SELECT COUNT(*) FROM knowledge_items WHERE tenant_id = ? AND bot_id IS NULL"};
        select.bind(1, tenant.value);
        select.step();
        return select.column_int(0);
    });
    EXPECT_EQ(owners, 2);
    EXPECT_EQ(send(Verb::put, "/api/bots/" + std::to_string(bot), whole, admin_token).result(),
              Status::not_found);
}

TEST_F(AnsweringTest, OfSeveralDefaultsTheOneSetLastWins) {
    const auto first = create("/api/bots", {{"name", "甲"}, {"is_default", true}});
    const auto second = create("/api/bots", {{"name", "乙"}, {"is_default", true}});
    // Both bots know the same question, so the answer shows which of them was chosen.
    knowledge("营业时间", "甲：9 点到 18 点", first);
    knowledge("营业时间", "乙：全天", second);
    EXPECT_EQ(answer_to("营业时间")["content"], "乙：全天");

    // Saving the first again as default makes it the last one set.
    auto bots = get_json("/api/bots", admin_token);
    // After this save the other bot is the only default, so the next save sets the mark anew and
    // does not merely repeat it.
    ASSERT_EQ(send(Verb::put, "/api/bots/" + std::to_string(first), {{"name", "甲"}, {"is_default", false}},
                   admin_token)
                  .result(),
              Status::ok);
    ASSERT_EQ(send(Verb::put, "/api/bots/" + std::to_string(first), bots[0], admin_token).result(),
              Status::ok);
    EXPECT_EQ(answer_to("营业时间")["content"], "甲：9 点到 18 点");
    // The page's own bot wins over routing.
    EXPECT_EQ(answer_to("营业时间", {{"bot_id", second}})["content"], "乙：全天");
}

TEST_F(AnsweringTest, TheWidgetReadsItsTenantsSettingsFromAnyPage) {
    ASSERT_EQ(put_settings(json::array({{{"key", "widget_primary_color"}, {"value", "#0f766e"}},
                                        {{"key", "widget_position"}, {"value", "left"}},
                                        {{"key", "welcome_zh"}, {"value", "不属于挂件"}}}))
                  .result(),
              Status::ok);
    // The request carries no token and comes from another origin, as it would from a page that
    // embeds the widget; the tenant is named only by `company_id`.
    const auto response =
        server.request(Verb::get, "/api/widget/settings?company_id=" + std::to_string(tenant.value), "",
                       {{http::Field::origin, "https://shop.example.com"}});
    ASSERT_EQ(response.result(), Status::ok);
    EXPECT_EQ(response[http::Field::access_control_allow_origin], "*") << "any site may embed the widget";
    const auto widget = json_of(response);
    EXPECT_EQ(widget["widget_primary_color"], "#0f766e");
    EXPECT_EQ(widget["widget_position"], "left");
    // A setting never saved is filled in with its default, so the widget gets a complete set.
    EXPECT_EQ(widget["widget_width"], 368);
    // The greeting was saved in the same request as the widget's settings, yet it is not handed
    // out here.
    EXPECT_FALSE(widget.contains("welcome_zh"));
    EXPECT_EQ(server.request(Verb::get, "/api/widget/settings?company_id=999999").result(),
              Status::not_found);
}

// A language model that answers as told and remembers what it was asked.
class FakeModel : public llm::ChatModel {
  public:
    // The question is recorded before the reply is returned, so a call counts as asked even when
    // the reply is `nullopt`, which stands for a model that gives no answer.
    std::optional<std::string> complete(const llm::Endpoint& endpoint,
                                        const std::vector<llm::Message>& messages) override {
        const std::scoped_lock lock{mutex_};
        asked_.push_back({endpoint, messages});
        return reply_;
    }
    void answer(std::optional<std::string> reply) {
        const std::scoped_lock lock{mutex_};
        reply_ = std::move(reply);
    }
    // Returns a copy made under the lock, so a test can inspect it at leisure while the server may
    // still be calling `complete`.
    std::vector<std::pair<llm::Endpoint, std::vector<llm::Message>>> asked() {
        const std::scoped_lock lock{mutex_};
        return asked_;
    }

  private:
    // Guards both fields below: the test sets the reply and reads the questions while the server
    // may be using the model on another thread.
    std::mutex mutex_;
    std::optional<std::string> reply_ = "模型的回答";
    std::vector<std::pair<llm::Endpoint, std::vector<llm::Message>>> asked_;
};

// Holds the model in a base class of its own so that it exists before the server that uses it. The
// shared pointer gives the test and the server's options the same object, which is how a test sees
// what was asked.
struct WithModel {
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();

    TestServerOptions options() const {
        TestServerOptions options;
        options.services.chat_model = model;
        options.services.platform_model = {"OpenAI 兼容", "https://llm.example.com/v1", "platform-model",
                                           "sk-platform"};
        return options;
    }
};

// WithModel must stay the first base: C++ constructs bases in the order listed here, and
// `options()` needs `model` to exist when AnsweringTest's constructor starts the server. In the
// reverse order it would copy a shared pointer not yet constructed.
class ModelAnsweringTest : private WithModel, public AnsweringTest {
  protected:
    ModelAnsweringTest() : AnsweringTest(WithModel::options()) {}

    using WithModel::model;

    // `bot_id` is empty when no bot took part in the answer.
    struct Stored {
        std::string answered_by;
        std::optional<std::int64_t> bot_id;
        std::string model;
    };
    // How the bot's last answer in the conversation came about.
    Stored last_answer(const std::string& session_id) {
        // Read from the table, as the frame the visitor gets is not relied on for the source. The
        // highest id among the bot's own messages is the latest answer, so call it after the
        // answer has been received.
        return server.services().store.read([&](store::Database& db) {
            store::Statement select{db, "SELECT answered_by, bot_id, model FROM chat_messages"
                                        " WHERE session_id = ? AND sender = 'ai' ORDER BY id DESC LIMIT 1"};
            select.bind(1, session_id);
            EXPECT_TRUE(select.step());
            return Stored{select.column_text(0), select.column_optional_int(1), select.column_text(2)};
        });
    }
};

TEST_F(ModelAnsweringTest, TheModelAnswersWhatNoKnowledgeDoesAndIsRecordedAsTheSource) {
    knowledge("运费多少", "满 99 元包邮");
    const auto id = visitor();
    auto ws = channel(id);
    ws.send({{"type", "message"}, {"content", "运费多少"}});
    EXPECT_EQ(ws.receive()["content"], "满 99 元包邮");
    EXPECT_TRUE(model->asked().empty()) << "knowledge answers first";
    EXPECT_EQ(last_answer(id).answered_by, "knowledge");

    // Asked in the same conversation as the first question, so that there is a history the model
    // should receive.
    ws.send({{"type", "message"}, {"content", "你们周末上班吗"}});
    EXPECT_EQ(ws.receive()["content"], "模型的回答");
    const auto asked = model->asked();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].first.model, "platform-model");
    const auto& messages = asked[0].second;
    // Four at the least: the instruction, the first question, its answer from the knowledge and
    // the new question.
    ASSERT_GE(messages.size(), 4U);
    EXPECT_EQ(messages.front().role, "system");
    EXPECT_EQ(messages[1].content, "运费多少") << "the conversation so far comes along";
    EXPECT_EQ(messages.back().role, "user");
    EXPECT_EQ(messages.back().content, "你们周末上班吗");
    const auto stored = last_answer(id);
    EXPECT_EQ(stored.answered_by, "model");
    EXPECT_EQ(stored.model, "platform-model");
    EXPECT_EQ(stored.bot_id, std::nullopt);

    // A question the model answered is still one the knowledge lacks, with the model's answer beside it.
    const auto miss = server.services().store.read([&](store::Database& db) {
        store::Statement select{db, "SELECT question, llm_answer FROM knowledge_misses WHERE session_id = ?"};
        select.bind(1, id);
        EXPECT_TRUE(select.step());
        return std::pair{select.column_text(0), select.column_text(1)};
    });
    // The parentheses around the expected pair are needed: the comma between the template
    // arguments would otherwise split the macro's arguments.
    EXPECT_EQ(miss, (std::pair<std::string, std::string>{"你们周末上班吗", "模型的回答"}));
}

TEST_F(ModelAnsweringTest, ABotsPersonaIsTheModelsInstruction) {
    // A default bot without any knowledge of its own, so the question passes on to the model while
    // the bot still speaks.
    const auto bot = create(
        "/api/bots", {{"name", "小王"}, {"description", "你是售后客服小王，语气亲切"}, {"is_default", true}});
    const auto id = visitor();
    auto ws = channel(id);
    ws.send({{"type", "message"}, {"content", "你们周末上班吗"}});
    EXPECT_EQ(ws.receive()["content"], "模型的回答");
    const auto asked = model->asked();
    ASSERT_EQ(asked.size(), 1U);
    // Only the beginning is compared, which leaves room for further instructions after the
    // persona.
    EXPECT_TRUE(asked[0].second.front().content.starts_with("你是售后客服小王，语气亲切"));
    EXPECT_EQ(last_answer(id).bot_id, bot);
}

TEST_F(ModelAnsweringTest, WithoutAnAnswerFromTheModelTheFallbackAnswers) {
    model->answer(std::nullopt);
    EXPECT_EQ(answer_to("你们周末上班吗")["content"],
              "抱歉，这个问题我暂时无法回答。您可以换个问法，或点击「转人工」联系人工客服。");
    // Rules still come first: the model is not asked.
    model->answer("模型的回答");
    const auto before = model->asked().size();
    auto ws = channel(visitor());
    ws.send({{"type", "message"}, {"content", "转人工"}});
    // Waiting for the result ensures the server has decided on the message before the calls are
    // counted.
    EXPECT_EQ(ws.receive_type("transfer_result")["status"], "waiting");
    EXPECT_EQ(model->asked().size(), before);
}

TEST(AnsweringIsolationTest, NoTenantReadsAnothersAnsweringConfiguration) {
    // One endpoint to check: how to write a record of tenant A that it shows, and the texts by
    // which that record is recognised.
    struct Target {
        const char* path;
        std::function<void(store::Database&, auth::TenantId)> write;
        std::vector<std::string> markers;
    };
    // The records go straight into the database, so the check does not depend on the endpoints
    // that create them. Each text is distinctive enough to appear only through A's record, and the
    // knowledge item has two, for its question and its answer.
    const Target targets[] = {
        {"/api/admin/settings",
         [](store::Database& db, auth::TenantId a) {
             tenancy::put_setting(db, a, "welcome_zh", "甲方欢迎语", 1);
         },
         {"甲方欢迎语"}},
        {"/api/admin/sensitive",
         [](store::Database& db, auth::TenantId a) {
             store::Statement insert{db, "INSERT INTO sensitive_words (tenant_id, word, action, created_at)"
                                         " VALUES (?, '甲方敏感词', 'block', 1)"};
             insert.bind(1, a.value);
             insert.run();
         },
         {"甲方敏感词"}},
        {"/api/bots",
         [](store::Database& db, auth::TenantId a) {
             store::Statement insert{db, "INSERT INTO bots (tenant_id, name, created_at, updated_at)"
                                         " VALUES (?, '甲方机器人', 1, 1)"};
             insert.bind(1, a.value);
             insert.run();
         },
         {"甲方机器人"}},
        {"/api/admin/knowledge",
         [](store::Database& db, auth::TenantId a) {
             chat::insert_knowledge(db, a, {"甲方问题", "甲方答案", "", "", std::nullopt}, 1);
         },
         {"甲方问题", "甲方答案"}},
        {"/api/transfer-rules",
         [](store::Database& db, auth::TenantId a) {
             store::Statement insert{db, "INSERT INTO transfer_rules (tenant_id, name, rule_type, created_at)"
                                         " VALUES (?, '甲方规则', 'explicit_request', 1)"};
             insert.bind(1, a.value);
             insert.run();
         },
         {"甲方规则"}},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.path);
        // A new server for each endpoint, so one round's tenants and records cannot turn up in the
        // next.
        TestServer server;
        // The callback runs once tenant A exists, and it must have written the record before it
        // returns, since A's administrator is then expected to see every marker at the target.
        expect_tenant_isolation(server, [&target](TestServer& s, const TenantSide& a) {
            s.services().store.write([&](store::Database& db) { target.write(db, a.tenant); });
            return Exposure{target.path, target.markers};
        });
    }
}

} // namespace
} // namespace corvana::server::testing
