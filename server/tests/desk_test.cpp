// The agents' side over real loopback HTTP and WebSockets: the list, accepting (also two agents at
// once), talking with a visitor, closing, taking over, the queue's choice, presence and skills,
// suggestions, translation, and who hears what on the agents' channel.
#include "accounts_fixture.hpp"
#include "chat/demo_content.hpp"
#include "tenancy/tenant_settings.hpp"
#include "ws_client.hpp"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace corvana::server::testing {
namespace {

using http::Status;
using nlohmann::json;
using namespace std::chrono_literals;

// Turns every text into "[<target>] text", so tests can see what was translated.
class TaggingTranslator : public desk::Translator {
  public:
    // The result shows both the language asked for and the untouched input: "您好" for en becomes
    // "[en] 您好".
    std::string translate(std::string_view text, std::string_view target) override {
        return "[" + std::string(target) + "] " + std::string(text);
    }
};

// The translator travels in the options because the fixture hands them on to the server it starts.
TestServerOptions with_translator() {
    TestServerOptions options;
    options.services.desk.translator = std::make_shared<TaggingTranslator>();
    return options;
}

// Runs on the real clock, as the tests wait for frames on live connections. The options are passed
// on so that a derived fixture can start the same desk with a translator.
class DeskTest : public TeamApiTest {
  protected:
    explicit DeskTest(const TestServerOptions& options = {}) : TeamApiTest(TestTime::real, options) {
        // Fills the tenant with the demonstration content; the tests that ask for quick replies
        // and answers they did not insert themselves count on it.
        chat::seed_demo_content(server.services().store, tenant, 1);
    }

    // A visitor who asked for a human: the conversation waits in the queue.
    std::string queued_session(const std::string& name, const std::string& first_words = "我要转人工") {
        // The words are written before the hand-over is asked for, so by the time the conversation
        // is queued the desk has a last message and one unread message to show.
        const auto id = start_conversation(
            {{"client_id", "c-" + name}, {"company_id", tenant.value}, {"customer_name", name}});
        chat::MessageContent words;
        words.content = first_words;
        server.services().chat.visitor_message(id, words);
        server.services().chat.request_transfer(id);
        return id;
    }

    // The token goes in the address, not in a header. A refused connection throws from the
    // constructor, which the test of who is admitted relies on.
    WsClient desk_channel(const std::string& token) {
        return WsClient{server.port(), "/api/agent/ws/agent?token=" + token};
    }

    // The visitor's side is opened with the session id alone. Tests open it before the event they
    // wait for, so that the frame finds a connection.
    WsClient visitor_channel(const std::string& session_id) {
        return WsClient{server.port(), "/api/ws/chat/" + session_id};
    }

    // Gives null when the conversation is not in this agent's list. Reading a field of that null
    // yields null again, so a check on "status" then fails as a mismatch and does not throw.
    json listed(const std::string& token, const std::string& session_id) {
        for (const auto& row : get_json("/api/agent/sessions", token)) {
            if (row["session_id"] == session_id) {
                return row;
            }
        }
        return nullptr;
    }
};

// Every frame that arrives until the connection has been quiet for a moment.
std::vector<json> drain(WsClient& client) {
    // The 300 ms start anew with each frame, so the call takes at least that long. An empty result
    // means silence for that time, which is how the tests show that somebody heard nothing.
    std::vector<json> frames;
    while (auto frame = client.maybe_receive(300ms)) {
        frames.push_back(std::move(*frame));
    }
    return frames;
}

// Each frame must carry a "type", because the lookup is on a constant object and can't add a
// missing key.
bool heard_type(const std::vector<json>& frames, std::string_view type) {
    return std::ranges::any_of(frames, [type](const json& frame) { return frame["type"] == type; });
}

TEST_F(DeskTest, AVisitorAndAnAgentTalkFromQueueToClose) {
    // Both desks connect before the conversation exists; the new_session frames below are sent
    // when it is queued.
    auto desk1 = desk_channel(agent1_token);
    auto desk2 = desk_channel(agent2_token);
    const auto id = queued_session("张三");
    for (auto* desk : {&desk1, &desk2}) {
        EXPECT_EQ(desk->receive_type("new_session")["session_id"], id);
    }

    // The values come from queued_session: its first words are the last message and the single
    // unread one, and its request for a human sets the transferred mark.
    const auto row = listed(agent1_token, id);
    ASSERT_FALSE(row.is_null());
    EXPECT_EQ(row["status"], "waiting");
    EXPECT_EQ(row["customer_name"], "张三");
    EXPECT_EQ(row["last_message"], "我要转人工");
    EXPECT_EQ(row["unread"], 1);
    EXPECT_EQ(row["transferred"], true);

    // Opened before the acceptance so that the visitor hears agent_joined.
    auto visitor = visitor_channel(id);
    ASSERT_EQ(post_as("/api/agent/accept", {{"session_id", id}}, agent1_token).result(), Status::ok);
    EXPECT_FALSE(visitor.receive_type("agent_joined")["agent"].get<std::string>().empty());
    // The agent who lost the chance is told, so that desk can drop the conversation from its
    // queue.
    EXPECT_EQ(desk2.receive_type("session_taken")["session_id"], id);
    EXPECT_EQ(listed(agent1_token, id)["status"], "active");
    EXPECT_TRUE(listed(agent2_token, id).is_null()) << "another agent's conversation is not in the list";
    // Throws away the frames left from accepting, so that the next checks see nothing but what the
    // visitor's message causes.
    drain(desk1);
    drain(desk2);

    // The visitor's words reach the serving agent only; the agent's reach the visitor.
    visitor.send({{"type", "message"}, {"content", "<script>alert(1)</script>"}});
    const auto heard = desk1.receive_type("new_message");
    EXPECT_EQ(heard["session_id"], id);
    // Markup reaches the desk as the visitor typed it; the server neither strips nor escapes it.
    EXPECT_EQ(heard["content"], "<script>alert(1)</script>");
    EXPECT_FALSE(heard_type(drain(desk2), "new_message"));
    // The first words from the queue and the one just sent: accepting a conversation does not
    // count as reading it.
    EXPECT_EQ(listed(agent1_token, id)["unread"], 2) << "both of the visitor's messages are unread";

    ASSERT_EQ(post_as("/api/agent/message", {{"session_id", id}, {"content", "您好"}, {"media_type", ""}},
                      agent1_token)
                  .result(),
              Status::ok);
    const auto reply = visitor.receive_type("message");
    EXPECT_EQ(reply["sender"], "agent");
    EXPECT_EQ(reply["content"], "您好");

    // Opening the history reads it: the visitor hears so and the counter is back at 0.
    const auto history = get_json("/api/agent/sessions/" + id + "/history", agent1_token);
    // The first words, the visitor's message and the reply, oldest first, which is why index 1 is
    // the visitor's and index 2 the agent's.
    ASSERT_EQ(history["messages"].size(), 3U);
    EXPECT_EQ(history["messages"][1]["content"], "<script>alert(1)</script>");
    EXPECT_EQ(history["messages"][2]["sender"], "agent");
    EXPECT_EQ(history["session"]["status"], "active");
    EXPECT_EQ(history["track"]["ip"], "127.0.0.1");
    EXPECT_EQ(visitor.receive_type("read")["type"], "read");
    EXPECT_EQ(listed(agent1_token, id)["unread"], 0);
    // Compares the whole row, so a field that is in the history but missing from the frame fails
    // too.
    EXPECT_EQ(heard["message"], history["messages"][1]) << "the frame carries the row as the history has it";

    // A desk that shows the new message from the frame marks it read without the history.
    visitor.send({{"type", "message"}, {"content", "还在吗"}});
    desk1.receive_type("new_message");
    // Counts from the mark the history set: one message since then, not the three the visitor has
    // sent in all.
    EXPECT_EQ(listed(agent1_token, id)["unread"], 1);
    ASSERT_EQ(post_as("/api/agent/sessions/" + id + "/read", json::object(), agent1_token).result(),
              Status::ok);
    EXPECT_EQ(visitor.receive_type("read")["type"], "read");
    EXPECT_EQ(listed(agent1_token, id)["unread"], 0);
    // An unknown conversation is a 404 here, unlike the 409 that a known but closed one gives
    // further down.
    EXPECT_EQ(post_as("/api/agent/sessions/no-such/read", json::object(), agent1_token).result(),
              Status::not_found);

    ASSERT_EQ(post_as("/api/agent/close", {{"session_id", id}, {"summary", "售后问题：已解答"}}, agent1_token)
                  .result(),
              Status::ok);
    // Waiting for this frame is the check itself; its content does not matter.
    visitor.receive_type("agent_ended");
    // The conversation stays in the list of the agent who closed it, with its new status.
    EXPECT_EQ(listed(agent1_token, id)["status"], "closed");

    // A closed conversation can be neither taken nor written to.
    for (const auto& [target, body] : std::vector<std::pair<std::string, json>>{
             {"/api/agent/accept", {{"session_id", id}}},
             {"/api/agent/message", {{"session_id", id}, {"content", "还在吗"}}},
             {"/api/agent/invite", {{"session_id", id}, {"content", "还在吗"}}}}) {
        SCOPED_TRACE(target);
        const auto refused = post_as(target, body, agent1_token);
        // The conversation exists and belongs to this tenant, so the refusal is a conflict with
        // its state, and it has to come with a text for the agent.
        EXPECT_EQ(refused.result(), Status::conflict);
        EXPECT_FALSE(json_of(refused)["detail"].get<std::string>().empty());
    }
}

TEST_F(DeskTest, TwoAgentsAcceptingAtOnceOneWinsTheOtherGets409) {
    // One round might let the two requests run one after the other by chance; ten fresh
    // conversations give the collision more chances to happen.
    for (int round = 0; round < 10; ++round) {
        const auto id = queued_session("并发" + std::to_string(round));
        // Each thread waits here until the other has arrived, so the two requests leave as close
        // together as possible.
        std::latch start{2};
        // Each thread writes its own slot and the slots are read after both joins, so no lock is
        // needed.
        std::array<http::Response, 2> answers;
        auto accept = [&](std::size_t slot, const std::string& token) {
            start.arrive_and_wait();
            answers[slot] = post_as("/api/agent/accept", {{"session_id", id}}, token);
        };
        // The lambda holds the latch, the answers and the id by reference, all local to this
        // round, so both threads must be joined before the round ends.
        std::thread first{accept, 0, agent1_token};
        std::thread second{accept, 1, agent2_token};
        first.join();
        second.join();
        const auto wins =
            std::ranges::count_if(answers, [](const auto& a) { return a.result() == Status::ok; });
        // Stops at the first round with no winner or two, since the lines after it take for
        // granted that exactly one answer is the loser's.
        ASSERT_EQ(wins, 1) << "round " << round;
        const auto& lost = answers[0].result() == Status::ok ? answers[1] : answers[0];
        EXPECT_EQ(lost.result(), Status::conflict);
        // The exact text is checked: the loser must learn that a colleague has the conversation,
        // not just that something failed.
        EXPECT_EQ(json_of(lost)["detail"], "会话已被其他坐席接入");
    }
}

TEST_F(DeskTest, OnlyAdministratorsTakeOverAndTheAgentLosesTheConversation) {
    const auto id = queued_session("李四");
    ASSERT_EQ(post_as("/api/agent/accept", {{"session_id", id}}, agent1_token).result(), Status::ok);
    // Opened after the first acceptance, so the agent_joined read below is the one from the
    // takeover.
    auto visitor = visitor_channel(id);

    // Two different refusals for the same agent: taking over fails for the role (403), closing
    // fails because somebody else serves the conversation (409).
    EXPECT_EQ(post_as("/api/agent/takeover", {{"session_id", id}}, agent2_token).result(), Status::forbidden);
    EXPECT_EQ(post_as("/api/agent/close", {{"session_id", id}, {"summary", "x"}}, agent2_token).result(),
              Status::conflict);
    ASSERT_EQ(post_as("/api/agent/takeover", {{"session_id", id}}, admin_token).result(), Status::ok);
    // The visitor is shown the nickname, or the user name when there is no nickname.
    EXPECT_EQ(visitor.receive_type("agent_joined")["agent"],
              admin.nickname.empty() ? admin.username : admin.nickname);
    // The conversation is still active but has changed hands, so its former agent gets the same
    // conflict as any agent who does not serve it.
    EXPECT_EQ(post_as("/api/agent/message", {{"session_id", id}, {"content", "我来"}}, agent1_token).result(),
              Status::conflict);
    EXPECT_EQ(post_as("/api/agent/message", {{"session_id", id}, {"content", "我来"}}, admin_token).result(),
              Status::ok);
    // Administrators see every served conversation of the tenant.
    EXPECT_EQ(listed(admin_token, id)["status"], "active");
}

TEST_F(DeskTest, TheRecommendedConversationFollowsSkillsAndChannelPriority) {
    // An empty queue is an ordinary answer with an empty id, not an error.
    EXPECT_EQ(json_of(post_as("/api/agent/queue/next", json::object(), agent1_token))["session_id"], "");
    // Queued first, so it is the one recommended while no skill speaks for the other.
    const auto general = queued_session("王五", "你们几点上班");
    const auto returns = queued_session("赵六", "我要退货");
    EXPECT_EQ(json_of(post_as("/api/agent/queue/next", json::object(), agent1_token))["session_id"], general);

    // Surrounding spaces are cut, duplicates merged and blanks dropped: the three entries sent
    // become the one read back below.
    ASSERT_EQ(post_as("/api/agent/skills", {{"skills", {" 售后 ", "售后", ""}}}, agent1_token).result(),
              Status::ok);
    EXPECT_EQ(get_json("/api/agent/skills", agent1_token)["skills"], json({"售后"}));
    // The visitor wrote "退货" and the skill is "售后", so the match goes by topic and not by finding
    // the skill's name in the message. It also outweighs the earlier place of the other
    // conversation.
    EXPECT_EQ(json_of(post_as("/api/agent/queue/next", json::object(), agent1_token))["session_id"], returns);
    // Skills belong to one agent: the colleague has set none and still gets the conversation
    // queued first.
    EXPECT_EQ(json_of(post_as("/api/agent/queue/next", json::object(), agent2_token))["session_id"], general);

    server.services().store.write([&](store::Database& db) {
        tenancy::put_setting(db, tenant, desk::channel_priority_setting, R"({"web": -1})", 0);
    });
    // Both conversations are still counted after all the recommendations above, so asking for the
    // next one takes nothing out of the queue. Both came by the web channel.
    const auto stats = get_json("/api/agent/queue", agent1_token)["stats"];
    EXPECT_EQ(stats["total"], 2);
    EXPECT_EQ(stats["by_source"]["web"], 2);
}

TEST_F(DeskTest, PresenceSkillsAndTheTeamAsTheDeskSeesThem) {
    // An agent who has never set a status, and has no channel open, reads as online.
    EXPECT_EQ(get_json("/api/agent/status", agent1_token)["status"], "online");
    struct Case {
        std::string target;
        json body;
        Status expected;
    };
    // The first case alone is accepted. The others are a status that is not known, a status of the
    // wrong type, skills that are not a list, a skill that is not text, and a skill of 31
    // characters.
    const Case cases[] = {
        {"/api/agent/status", {{"status", "break"}}, Status::ok},
        {"/api/agent/status", {{"status", "asleep"}}, Status::bad_request},
        {"/api/agent/status", {{"status", 3}}, Status::bad_request},
        {"/api/agent/skills", {{"skills", "售后"}}, Status::bad_request},
        {"/api/agent/skills", {{"skills", {1}}}, Status::bad_request},
        {"/api/agent/skills", {{"skills", {std::string(31, 'x')}}}, Status::bad_request},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        EXPECT_EQ(post_as(c.target, c.body, agent1_token).result(), c.expected);
    }
    // The refused requests after the first have left the stored status as it was.
    EXPECT_EQ(get_json("/api/agent/status", agent1_token)["status"], "break");

    const auto id = queued_session("钱七");
    ASSERT_EQ(post_as("/api/agent/accept", {{"session_id", id}}, agent2_token).result(), Status::ok);
    // Being online by status is not enough to count below; the agent's channel has to be open as
    // well.
    auto desk2 = desk_channel(agent2_token);
    const auto level = get_json("/api/agent/service-level", agent1_token);
    EXPECT_EQ(level["active_sessions"], 1);
    // The accepted conversation has moved from waiting to active, so it is not counted twice.
    EXPECT_EQ(level["waiting_sessions"], 0);
    EXPECT_EQ(level["online_agents"], 1) << "agent 2 is online and connected; agent 1 is on a break";
    EXPECT_EQ(level["alert"], false);

    EXPECT_EQ(get_as(server, "/api/agent/team-status", agent1_token).result(), Status::forbidden);
    const auto team = get_json("/api/agent/team-status", admin_token)["items"];
    // The two agents and the administrator.
    ASSERT_EQ(team.size(), 3U);
    for (const auto& member : team) {
        // The second agent alone is connected. The first is on a break without a channel, and the
        // whole team sees that as offline, although the agent's own status reads "break".
        const bool second = member["user_id"] == agent2.id.value;
        EXPECT_EQ(member["status"], second ? "online" : "offline") << member.dump();
        EXPECT_EQ(member["active_sessions"], second ? 1 : 0);
    }

    // Nobody free and someone waiting: the desk raises the alert.
    ASSERT_EQ(post_as("/api/agent/status", {{"status", "busy"}}, agent2_token).result(), Status::ok);
    // The alert needs this too: somebody waiting while nobody is free.
    queued_session("孙八");
    EXPECT_EQ(get_json("/api/agent/service-level", agent1_token)["alert"], true);
}

TEST_F(DeskTest, SuggestionsComeFromQuickRepliesThenKnowledge) {
    // A reply whose wording the test knows, written for this tenant so that the typed greeting has
    // something to match.
    server.services().store.write([&](store::Database& db) {
        store::Statement insert{db,
                                "INSERT INTO quick_replies (tenant_id, category, title, content, created_at,"
                                " updated_at) VALUES (?, '开场', '问候', '您好，很高兴为您服务', 0, 0)"};
        insert.bind(1, tenant.value);
        insert.run();
    });
    const auto items = [&](const std::string& text) {
        return json_of(post_as("/api/agent/suggest", {{"text", text}}, agent1_token))["items"];
    };
    const auto greeting = items("您好");
    ASSERT_FALSE(greeting.empty());
    EXPECT_EQ(greeting[0], "您好，很高兴为您服务") << "replies holding the typed text come first";
    // The typed question needs an answer on its subject, not one that repeats its words: the first
    // suggestion has to mention free delivery.
    const auto freight = items("运费怎么算");
    ASSERT_FALSE(freight.empty());
    EXPECT_NE(freight[0].get<std::string>().find("包邮"), std::string::npos);
    // Blank text gives no suggestions instead of everything, and no error either.
    EXPECT_TRUE(items("   ").empty());
}

TEST_F(DeskTest, WithoutAProviderTranslationIsAClearErrorAndSettingsAreKept) {
    const auto id = queued_session("Anna");
    // The values a conversation has before anyone touches the switch.
    EXPECT_EQ(get_json("/api/agent/translate/status?session_id=" + id, agent1_token),
              json({{"enabled", false}, {"lang", "en"}}));
    ASSERT_EQ(post_as("/api/agent/translate/toggle", {{"session_id", id}, {"enabled", true}, {"lang", "ja"}},
                      agent1_token)
                  .result(),
              Status::ok);
    // Switch and language are kept for the conversation even though this server has no provider to
    // translate with.
    EXPECT_EQ(get_json("/api/agent/translate/status?session_id=" + id, agent1_token),
              json({{"enabled", true}, {"lang", "ja"}}));
    // The language is checked when the switch is set, so an unknown code is refused here and not
    // at the first message.
    EXPECT_EQ(post_as("/api/agent/translate/toggle", {{"session_id", id}, {"enabled", true}, {"lang", "xx"}},
                      agent1_token)
                  .result(),
              Status::bad_request);
    // Without a provider the request fails openly with 503 and a text for the agent; it does not
    // hand back the untranslated words as if they were a translation.
    const auto refused = post_as("/api/agent/translate", {{"text", "hello"}, {"target", "zh"}}, agent1_token);
    EXPECT_EQ(refused.result(), Status::service_unavailable);
    EXPECT_EQ(json_of(refused)["detail"], "翻译服务未配置");
    // The choice of languages does not depend on a provider.
    EXPECT_FALSE(get_json("/api/agent/translate/langs", agent1_token)["items"].empty());
}

class TranslatingDeskTest : public DeskTest {
  protected:
    // Everything else is as in DeskTest; the translator is the sole difference between the two
    // fixtures.
    TranslatingDeskTest() : DeskTest(with_translator()) {}
};

TEST_F(TranslatingDeskTest, TheVisitorGetsTheTranslationAndTheDeskKeepsTheAgentsWords) {
    const auto id = queued_session("Anna");
    ASSERT_EQ(post_as("/api/agent/accept", {{"session_id", id}}, agent1_token).result(), Status::ok);
    // Set before the message is sent, since the translation happens on the way to the visitor.
    ASSERT_EQ(post_as("/api/agent/translate/toggle", {{"session_id", id}, {"enabled", true}, {"lang", "en"}},
                      agent1_token)
                  .result(),
              Status::ok);
    auto visitor = visitor_channel(id);
    ASSERT_EQ(post_as("/api/agent/message", {{"session_id", id}, {"content", "您好"}}, agent1_token).result(),
              Status::ok);
    EXPECT_EQ(visitor.receive_type("message")["content"], "[en] 您好");
    // The newest message is the last. Its content is what the visitor got, and the agent's own
    // words stand beside it in content_original.
    const auto last = get_json("/api/agent/sessions/" + id + "/history", agent1_token)["messages"].back();
    EXPECT_EQ(last["content"], "[en] 您好");
    EXPECT_EQ(last["content_original"], "您好");
    // Translating a text by hand names no conversation and takes its target from the request, not
    // from the switch set above.
    EXPECT_EQ(json_of(post_as("/api/agent/translate", {{"text", "hi"}, {"target", "zh"}},
                              agent1_token))["translated"],
              "[zh] hi");
}

TEST_F(DeskTest, TheAgentsChannelAdmitsOnlyTheTenantsStaff) {
    // A refused connection shows as an exception from the constructor. The cases are a token that
    // is none, no token at all, and a valid one of a superadmin, who belongs to no tenant.
    EXPECT_THROW(WsClient(server.port(), "/api/agent/ws/agent?token=not-a-token"), std::exception);
    EXPECT_THROW(WsClient(server.port(), "/api/agent/ws/agent"), std::exception);
    EXPECT_THROW(
        WsClient(server.port(), "/api/agent/ws/agent?token=" + accounts.sign_in(accounts.superadmin())),
        std::exception);
    // The counterpart to the refusals: an agent's token connects, and the channel answers a ping.
    auto desk = desk_channel(agent1_token);
    desk.send({{"type", "ping"}});
    EXPECT_EQ(desk.receive()["type"], "pong");
}

TEST_F(DeskTest, AnotherTenantsAgentsHearNothingAndReachNothing) {
    const auto other = accounts.tenant();
    // An administrator, the role with the widest view within a tenant, so a refusal here can't be
    // put down to a lesser role.
    const auto outsider = accounts.sign_in(accounts.user(other, auth::Role::admin));
    auto outsider_desk = desk_channel(outsider);
    const auto id = queued_session("周九");
    // The desk was connected before the conversation was queued, so it would have heard
    // new_session if the frame went to every tenant.
    EXPECT_TRUE(drain(outsider_desk).empty());
    for (const auto& target : {"/api/agent/accept", "/api/agent/takeover"}) {
        // The answer is 404, as for a conversation that does not exist, though an administrator of
        // its own tenant could take it over.
        EXPECT_EQ(post_as(target, {{"session_id", id}}, outsider).result(), Status::not_found) << target;
    }
    EXPECT_EQ(post_as("/api/agent/translate/toggle", {{"session_id", id}, {"enabled", true}, {"lang", "en"}},
                      outsider)
                  .result(),
              Status::not_found);
}

TEST_F(DeskTest, TheDeskKnowsTheVisitorsPastAndTheHandOver) {
    // Each call sends the same browser id and phone, so the two conversations belong to one
    // visitor, and the second call would be the place to resume the first if it were still open.
    const auto start = [&] {
        const auto started = post_json(server, "/api/chat/session",
                                       {{"client_id", "c-return"},
                                        {"company_id", tenant.value},
                                        {"customer_name", "回头客"},
                                        {"customer_phone", "13800138000"}});
        return json_of(started)["session_id"].get<std::string>();
    };
    const auto first = start();
    server.services().chat.request_transfer(first);
    ASSERT_EQ(post_as("/api/agent/accept", {{"session_id", first}}, agent1_token).result(), Status::ok);
    // The summary given here is what the hand-over and the customer profile quote for the next
    // agent.
    ASSERT_EQ(post_as("/api/agent/close", {{"session_id", first}, {"summary", "售后问题：换货已登记"}},
                      agent1_token)
                  .result(),
              Status::ok);
    server.services().store.write([&](store::Database& db) {
        // The ticket names no conversation; the tenant and the phone number are all that tie it to
        // this visitor.
        store::Statement insert{db,
                                "INSERT INTO tickets (tenant_id, title, customer_phone, priority, created_at,"
                                " updated_at) VALUES (?, '换货跟进', '13800138000', 'high', 0, 0)"};
        insert.bind(1, tenant.value);
        insert.run();
    });

    const auto second = start();
    ASSERT_NE(second, first) << "a closed conversation is not resumed";
    chat::MessageContent words;
    words.content = "换的货还没到";
    server.services().chat.visitor_message(second, words);
    // The visitor's words come before this request, so the hand-over summary can quote them.
    server.services().chat.request_transfer(second);

    // Asked by the second agent, who has had no part in either conversation, while this one is
    // still waiting.
    const auto handover = get_json("/api/agent/sessions/" + second + "/handover", agent2_token);
    const auto summary = handover["summary"].get<std::string>();
    // The parts are looked for one by one: the reason and the latest words come from this
    // conversation, the closing summary from the one before.
    for (const auto* part :
         {"转人工原因：访客点击转人工", "客户最近说：换的货还没到", "小结：售后问题：换货已登记"}) {
        EXPECT_NE(summary.find(part), std::string::npos) << part << " in " << summary;
    }
    // The name is that of the agent who served the earlier conversation, since nobody has accepted
    // the current one yet.
    EXPECT_EQ(handover["prev_agent_name"], agent1.nickname.empty() ? agent1.username : agent1.nickname);

    const auto profile = get_json("/api/agent/sessions/" + second + "/customer-profile", agent2_token);
    // One entry: the current conversation is not listed as part of its own past.
    ASSERT_EQ(profile["history_sessions"].size(), 1U);
    EXPECT_EQ(profile["history_sessions"][0]["session_id"], first);
    EXPECT_EQ(profile["history_sessions"][0]["summary"], "售后问题：换货已登记");
    EXPECT_EQ(profile["history_sessions"][0]["status"], "closed");
    ASSERT_EQ(profile["tickets"].size(), 1U);
    EXPECT_EQ(profile["tickets"][0]["title"], "换货跟进");
    EXPECT_EQ(profile["tickets"][0]["priority"], "high");
    // The insert above sets no status, so "open" is what a new ticket starts with.
    EXPECT_EQ(profile["tickets"][0]["status"], "open");
}

TEST_F(DeskTest, QuickRepliesAreGroupedInOrderAndCountEachUse) {
    const auto grouped = get_as(server, "/api/agent/quick-replies", agent1_token);
    ASSERT_EQ(grouped.result(), Status::ok);
    // Categories keep the tenant's order, which a JSON object sorted by key would lose.
    const auto body = grouped.body();
    // Compares where the category names stand in the raw body. Once parsed, the object would be
    // sorted by key and the order sent would be lost.
    EXPECT_LT(body.find("开场"), body.find("售后"));
    EXPECT_LT(body.find("售后"), body.find("物流"));
    EXPECT_LT(body.find("物流"), body.find("告别"));
    const auto first = json_of(grouped)["开场"][0];
    EXPECT_EQ(first["title"], "问候");

    const auto id = first["id"].get<std::int64_t>();
    // Using a reply gives back its content and counts the use in one request.
    const auto used =
        post_as("/api/agent/quick-replies/" + std::to_string(id) + "/use", json::object(), agent1_token);
    ASSERT_EQ(used.result(), Status::ok);
    EXPECT_EQ(json_of(used)["content"], first["content"]);
    // Reads the counter from the table itself, so the check does not depend on what the answer
    // says.
    const auto count = server.services().store.read([&](store::Database& db) {
        store::Statement select{db, "SELECT usage_count FROM quick_replies WHERE id = ?"};
        select.bind(1, id);
        select.step();
        return select.column_int(0);
    });
    EXPECT_EQ(count, 1);

    // An agent of another tenant gets a 404 both for a reply that exists elsewhere and for an id
    // that is not a number; the second must not turn into a server error.
    const auto outsider = accounts.sign_in(accounts.user(accounts.tenant(), auth::Role::agent));
    for (const auto& target : {"/api/agent/quick-replies/" + std::to_string(id) + "/use",
                               std::string("/api/agent/quick-replies/abc/use")}) {
        EXPECT_EQ(post_as(target, json::object(), outsider).result(), Status::not_found) << target;
    }
}

TEST_F(DeskTest, TheDemonstrationPlatformFindsOrdersByPhoneAndNumber) {
    // A tenant that has set up no platform of its own has the demonstration one alone.
    EXPECT_EQ(get_json("/api/platform-configs/status", agent1_token)["platforms"], json({"mock"}));
    const auto query = [&](const json& body) {
        return post_as("/api/orders/mock/query", body, agent1_token);
    };
    // Empty fields count as not given: the search goes by the phone although the order number and
    // the name are sent as empty strings.
    const auto by_phone =
        json_of(query({{"order_no", ""}, {"phone", "13900001111"}, {"name", ""}, {"limit", 10}}));
    const auto& orders = by_phone["items"];
    ASSERT_GE(orders.size(), 2U);
    // Asked again with the phone alone. The orders are the same, so leaving out the other fields
    // and the limit changes nothing here.
    EXPECT_EQ(json_of(query({{"phone", "13900001111"}}))["items"], orders) << "the same orders every time";
    for (const auto& order : orders) {
        EXPECT_EQ(order["customer_phone"], "13900001111");
        EXPECT_EQ(order["customer_name"], orders[0]["customer_name"]) << "one buyer per phone";
        EXPECT_EQ(order["platform"], "mock");
        // The total is added up from the lines, price times quantity, and compared as floating
        // point numbers, which allows for rounding in the last digits.
        double sum = 0;
        for (const auto& item : order["items"]) {
            sum += item["price"].get<double>() * item["qty"].get<double>();
        }
        EXPECT_DOUBLE_EQ(order["total_amount"].get<double>(), sum);
        const auto number = order["order_no"].get<std::string>();
        // The same order has to come back equal in every field whether found by phone, by its
        // address or by its number.
        EXPECT_EQ(get_json("/api/orders/mock/orders/" + number, agent1_token), order);
        EXPECT_EQ(json_of(query({{"order_no", number}}))["items"], json::array({order}));
        const auto logistics = get_json("/api/orders/mock/orders/" + number + "/logistics", agent1_token);
        // The two must agree: an order without a "logistics" field has no traces, and one with the
        // field has some.
        EXPECT_EQ(logistics["traces"].empty(), !order.contains("logistics"));
        const auto refunds =
            json_of(post_as("/api/orders/mock/refunds", {{"order_no", number}, {"limit", 10}}, agent1_token));
        // Refunds follow the status: an order that is refunding or closed has exactly one, any
        // other has none.
        const bool refunded = order["status"] == "refunding" || order["status"] == "closed";
        EXPECT_EQ(refunds["items"].size(), refunded ? 1U : 0U);
    }

    struct Case {
        std::string target;
        json body;
        Status expected;
    };
    // A search needs something to look for, so blanks alone are refused, and so is a limit of 0. A
    // platform the tenant does not have is a 404. Asking for refunds of an unknown number still
    // succeeds.
    const Case cases[] = {
        {"/api/orders/mock/query", {{"order_no", " "}, {"phone", ""}}, Status::bad_request},
        {"/api/orders/mock/query", {{"phone", "13900001111"}, {"limit", 0}}, Status::bad_request},
        {"/api/orders/taobao/query", {{"phone", "13900001111"}}, Status::not_found},
        {"/api/orders/mock/refunds", {{"order_no", "nope"}}, Status::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.body.dump());
        EXPECT_EQ(post_as(c.target, c.body, agent1_token).result(), c.expected);
    }
    // Fetching one order by an unknown number is a 404, where the refund search above answers 200.
    EXPECT_EQ(get_as(server, "/api/orders/mock/orders/CV-unknown", agent1_token).result(), Status::not_found);
}

// Each check on a server of its own: it makes its own tenants and accounts.
TEST(DeskIsolationTest, NoAgentReadsAnotherTenantsConversations) {
    // A conversation of tenant A's, queued for a human; its id.
    const auto queued_in = [](TestServer& s, const TenantSide& a, const std::string& name) {
        // Goes through the public address for visitors with the tenant of the given side, since no
        // fixture stands behind this test.
        const auto started =
            post_json(s, "/api/chat/session",
                      {{"client_id", "c-" + name}, {"company_id", a.tenant.value}, {"customer_name", name}});
        const auto session_id = json_of(started)["session_id"].get<std::string>();
        chat::MessageContent words;
        words.content = "甲方机密问题";
        s.services().chat.visitor_message(session_id, words);
        s.services().chat.request_transfer(session_id);
        return session_id;
    };
    {
        TestServer server;
        // The callback makes the data for tenant A and names the address to read together with the
        // words that would give A's conversation away. Here these are the visitor's name and the
        // message.
        expect_tenant_isolation(server, [&](TestServer& s, const TenantSide& a) {
            const auto id = queued_in(s, a, "隔离访客甲");
            return Exposure{"/api/agent/sessions/" + id + "/history", {"隔离访客甲", "甲方机密问题"}};
        });
    }
    {
        TestServer server;
        expect_tenant_isolation(server, [&](TestServer& s, const TenantSide& a) {
            const auto id = queued_in(s, a, "隔离访客丙");
            // The hand-over is watched for the message text, which its summary quotes from the
            // visitor's latest words.
            return Exposure{"/api/agent/sessions/" + id + "/handover", {"甲方机密问题"}};
        });
    }
    {
        TestServer server;
        expect_tenant_isolation(server, [&](TestServer& s, const TenantSide& a) {
            // The list's address holds no id and is the same for every tenant, so the check rests
            // on what the rows contain, and the visitor's name is the word to look for.
            queued_in(s, a, "隔离访客乙");
            return Exposure{"/api/agent/sessions", {"隔离访客乙"}};
        });
    }
}

} // namespace
} // namespace corvana::server::testing
