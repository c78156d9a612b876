// The visitor channel over a real loopback WebSocket: what a visitor's page sends and what it gets
// back, from the first question to the rating, and what the agent side hears of it on the bus.
#include "accounts_fixture.hpp"
#include "chat/chat_store.hpp"
#include "chat/demo_content.hpp"
#include "ws_client.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace corvana::server::testing {
namespace {

using http::Status;
using nlohmann::json;
using namespace std::chrono_literals;

// Everything the bus carries, for checks of what the agent side would hear. Listeners run one
// after another, so the visitor may already hold a frame that this recorder has not yet seen:
// `all` waits (briefly) until the expected number of events has arrived.
class BusRecorder {
  public:
    // The listener captures `this`, so a recorder must stay where it was built while it is
    // subscribed.
    explicit BusRecorder(chat::EventBus& bus)
        : subscription_(bus.subscribe([this](const chat::Event& event) {
              {
                  // The lock is released before the notification, so a woken reader does not run
                  // straight into a mutex that is still held.
                  const std::scoped_lock lock{mutex_};
                  events_.push_back(event);
              }
              arrived_.notify_all();
          })) {}

    // Returns the events of one kind in order of arrival. After two seconds it gives back whatever
    // it has, and it may also return more than `at_least`, so callers must check the size
    // themselves before they index the result.
    template <class Kind> std::vector<Kind> all(std::size_t at_least = 1) const {
        std::unique_lock lock{mutex_};
        std::vector<Kind> found;
        arrived_.wait_for(lock, 2s, [&] {
            // The predicate runs again after each wake-up and scans all events from the start.
            // Without the clear, an event seen in two runs would be counted twice and could end
            // the wait too early.
            found.clear();
            for (const auto& event : events_) {
                if (const auto* match = std::get_if<Kind>(&event)) {
                    found.push_back(*match);
                }
            }
            return found.size() >= at_least;
        });
        return found;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<chat::Event> events_;
    // Declared last because members are built in declaration order: the listener may be called as
    // soon as it is subscribed, and by then the mutex, the condition variable and the list must
    // exist.
    chat::EventBus::Subscription subscription_;
};

// One row of the transfer log, with its two JSON text columns already parsed.
struct TransferLogRow {
    std::string trigger_type;
    json detail;
    json snapshot;
};

// Gives each test a tenant with demo knowledge and a recorder on the bus. The server and the
// accounts come from the base class, so they exist before the members here and outlive them.
class VisitorChannelTest : public ApiTest {
  protected:
    // The seeded entries are what the bot answers from. Tests that expect a knowledge answer, such
    // as the one on shipping costs, depend on them.
    VisitorChannelTest() { chat::seed_demo_content(server.services().store, tenant, 1); }

    // An empty session id asks for a new conversation, and the company id places it in the tenant
    // of this fixture.
    std::string start_session(const std::string& client_id = "c-visitor",
                              const std::string& session_id = {}) {
        return start_conversation(
            {{"client_id", client_id}, {"session_id", session_id}, {"company_id", tenant.value}});
    }

    // The session id in the path is all that ties a connection to a conversation, so two
    // connections with the same id share one.
    WsClient connect(const std::string& session_id) {
        return WsClient{server.port(), "/api/ws/chat/" + session_id};
    }

    // Reads the state from the running engine on each call. The result is empty for an unknown id,
    // and tests use `->` on it just for sessions they have started.
    std::optional<chat::SessionRecord> session(const std::string& id) {
        return server.services().chat.session(id);
    }

    std::vector<chat::MessageRecord> messages(const std::string& id) {
        return server.services().chat.history(tenant, id);
    }

    // Reads the table directly. Rows come in id order, so the first is the oldest. Text that is
    // not valid JSON makes the parse throw, which fails the test.
    std::vector<TransferLogRow> transfer_log(const std::string& id) {
        return server.services().store.read([&](store::Database& db) {
            store::Statement select{db,
                                    "SELECT trigger_type, trigger_detail, context_snapshot FROM transfer_logs"
                                    " WHERE session_id = ? ORDER BY id"};
            // Parameters are numbered from 1, while the columns read below are numbered from 0.
            select.bind(1, id);
            std::vector<TransferLogRow> rows;
            while (select.step()) {
                rows.push_back({select.column_text(0), json::parse(select.column_text(1)),
                                json::parse(select.column_text(2))});
            }
            return rows;
        });
    }

    auth::Caller agent_caller() { return caller_of(accounts.user(tenant, auth::Role::agent)); }

    // Member initialisers run before the constructor body, so the tenant is ready when the body
    // seeds content for it.
    auth::TenantId tenant = accounts.tenant();
    // Subscribed before a test body runs, so a test also finds the events of its very first
    // frames.
    BusRecorder bus{server.services().bus};
};

TEST_F(VisitorChannelTest, AQuestionIsStoredAndAnsweredFromTheKnowledge) {
    const auto id = start_session();
    auto visitor = connect(id);

    visitor.send({{"type", "ping"}});
    EXPECT_EQ(visitor.receive()["type"], "pong");

    visitor.send({{"type", "message"}, {"content", "运费多少"}});
    const auto answer = visitor.receive();
    EXPECT_EQ(answer["type"], "message");
    EXPECT_EQ(answer["sender"], "ai");
    EXPECT_NE(answer["content"].get<std::string>().find("满 99 元包邮"), std::string::npos);
    EXPECT_EQ(answer["media_type"], "");
    // The echo mark belongs to copies of the visitor's own messages. An answer must not carry the
    // field at all.
    EXPECT_FALSE(answer.contains("echo"));

    const auto log = messages(id);
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[0].sender, chat::Sender::customer);
    EXPECT_EQ(log[0].body.content, "运费多少");
    // The knowledge id is set on the answer alone; a question has none.
    EXPECT_FALSE(log[0].knowledge_id);
    EXPECT_EQ(log[1].sender, chat::Sender::ai);
    ASSERT_TRUE(log[1].knowledge_id) << "the answer must name the knowledge entry it came from";
    // The frame carries the id of the stored row, so a page can match what it received live with
    // the history.
    EXPECT_EQ(answer["id"], log[1].id);

    // Each message reached the bus after it was stored: the visitor's first, then the answer.
    const auto posted = bus.all<chat::events::MessagePosted>(2);
    ASSERT_EQ(posted.size(), 2U);
    EXPECT_EQ(posted[0].message.id, log[0].id);
    EXPECT_EQ(posted[1].message.id, log[1].id);
    EXPECT_EQ(posted[0].tenant, tenant);
}

// A question that no entry answers still gets a reply, and its text is kept under the tenant for
// later use.
TEST_F(VisitorChannelTest, UnansweredQuestionsGetTheFallbackAndAreKeptAsMisses) {
    const auto id = start_session();
    auto visitor = connect(id);
    visitor.send({{"type", "message"}, {"content", "今天天气怎么样"}});
    EXPECT_EQ(visitor.receive()["content"],
              "抱歉，这个问题我暂时无法回答。您可以换个问法，或点击「转人工」联系人工客服。");
    // This read does not wait, so it relies on the miss being stored by the time the fallback
    // frame arrives.
    const auto misses = server.services().store.read([&](store::Database& db) {
        store::Statement select{db, "SELECT question FROM knowledge_misses WHERE tenant_id = ?"};
        select.bind(1, tenant.value);
        std::vector<std::string> questions;
        while (select.step()) {
            questions.push_back(select.column_text(0));
        }
        return questions;
    });
    EXPECT_EQ(misses, std::vector<std::string>{"今天天气怎么样"});
}

TEST_F(VisitorChannelTest, TheVisitorsOwnMessageEchoesToItsOtherConnectionsOnly) {
    const auto id = start_session();
    auto first = connect(id);
    auto second = connect(id);
    // A different client with its own session in the same tenant, so a leak between conversations
    // would show here.
    auto stranger = connect(start_session("c-other"));

    first.send({{"type", "message"}, {"content", "什么时候发货"}});
    // The order matters: the other connection gets the question first and then the answer, so both
    // pages show the same sequence.
    const auto echo = second.receive();
    EXPECT_EQ(echo["sender"], "customer");
    EXPECT_EQ(echo["content"], "什么时候发货");
    EXPECT_EQ(echo["echo"], true);
    EXPECT_EQ(second.receive()["sender"], "ai");

    EXPECT_EQ(first.receive()["sender"], "ai") << "the sender must not get its own message back";
    // Checked last, when both connections of the first conversation have received the answer and a
    // stray frame would have had its chance to arrive.
    EXPECT_FALSE(stranger.maybe_receive()) << "another visitor heard this conversation";
}

TEST_F(VisitorChannelTest, ARuleHitQueuesTheConversationWithItsContext) {
    struct Case {
        const char* text;
        const char* trigger;
    };
    const Case cases[] = {
        {"我要转人工", "explicit_request"},
        {"你们服务太差了，我要投诉！！", "negative_emotion"},
        {"家里插座冒烟了", "emergency_safety"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A client id for each trigger keeps the cases apart, since every case needs a
        // conversation that the bot still handles.
        const auto id = start_session(std::string("c-") + c.trigger);
        auto visitor = connect(id);
        // An ordinary question comes first so that the snapshot has something to carry. With its
        // answer and the message that triggers the transfer, that makes the three entries checked
        // below.
        visitor.send({{"type", "message"}, {"content", "运费多少"}});
        visitor.receive_type("message");
        visitor.send({{"type", "message"}, {"content", c.text}});

        // The transfer result is the first frame after the trigger, so the bot does not also
        // answer a message that a rule has taken.
        const auto result = visitor.receive();
        EXPECT_EQ(result["type"], "transfer_result");
        EXPECT_EQ(result["status"], "waiting");
        EXPECT_EQ(session(id)->status, chat::Status::waiting);

        const auto log = transfer_log(id);
        ASSERT_EQ(log.size(), 1U);
        EXPECT_EQ(log[0].trigger_type, c.trigger);
        EXPECT_FALSE(log[0].detail["keywords"].empty());
        const auto& context = log[0].snapshot["messages"];
        ASSERT_EQ(context.size(), 3U) << "the whole conversation goes to the agent";
        EXPECT_EQ(context[2]["content"], c.text);
        EXPECT_EQ(log[0].snapshot["session"]["id"], id);

        // Queued: the bot says nothing more, and asking again changes nothing.
        visitor.send({{"type", "message"}, {"content", "运费多少"}});
        visitor.send({{"type", "transfer"}});
        // Had the bot answered the question just sent, its message would arrive before this
        // result.
        const auto again = visitor.receive();
        EXPECT_EQ(again["type"], "transfer_result");
        EXPECT_EQ(again["status"], "waiting");
        EXPECT_FALSE(visitor.maybe_receive());
        EXPECT_EQ(transfer_log(id).size(), 1U);
        // Four messages: the question, its answer, the trigger and the one sent while waiting.
        // That last one is stored although nobody answers it.
        EXPECT_EQ(messages(id).size(), 4U);
    }
    // One event for each case. Asking again while already queued must not publish another, or
    // agents would be told twice.
    EXPECT_EQ(bus.all<chat::events::TransferRequested>(std::size(cases)).size(), std::size(cases));
}

TEST_F(VisitorChannelTest, TheTransferFrameQueuesAndIsLoggedAsManual) {
    const auto id = start_session();
    auto visitor = connect(id);
    // No message comes before this frame: a visitor may ask for a person right away, and no rule
    // is involved, hence the "manual" trigger.
    visitor.send({{"type", "transfer"}});
    const auto result = visitor.receive();
    EXPECT_EQ(result["type"], "transfer_result");
    EXPECT_EQ(result["status"], "waiting");
    EXPECT_EQ(session(id)->status, chat::Status::waiting);
    const auto log = transfer_log(id);
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].trigger_type, "manual");
    const auto queued = bus.all<chat::events::TransferRequested>();
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued[0].session_id, id);
    EXPECT_EQ(queued[0].tenant, tenant);
}

TEST_F(VisitorChannelTest, FramesThatAreNotUnderstoodAreDroppedAndTheConnectionLives) {
    auto visitor = connect(start_session());
    for (const auto* text : {"not json", "[1,2]", "42", R"({"type":"unknown"})", R"({"no":"type"})",
                             R"({"type":7})", R"({"type":"message","content":12})"}) {
        SCOPED_TRACE(text);
        visitor.send_text(text);
        // The ping works as a marker. Frames are answered in order, so a pong as the next frame
        // proves that the text before it was dropped silently and that the connection still works.
        visitor.send({{"type", "ping"}});
        const auto next = visitor.receive();
        // A message whose content is not text is an empty message: refused with an error frame.
        if (next["type"] == "error") {
            EXPECT_EQ(next["detail"], "消息不能为空");
            EXPECT_EQ(visitor.receive()["type"], "pong");
        } else {
            EXPECT_EQ(next["type"], "pong");
        }
    }
}

TEST_F(VisitorChannelTest, InvalidMessagesAreRefusedAndNotStored) {
    const auto id = start_session();
    auto visitor = connect(id);
    struct Case {
        json frame;
        const char* detail;
    };
    // The cases cover text that is blank after trimming, one character over the limit of 4000, an
    // image from an address outside the server's own uploads, a link with a script scheme, and an
    // unknown media type. The last is reported as a wrong type even though it comes with a local
    // file address.
    const Case cases[] = {
        {{{"type", "message"}, {"content", "  "}}, "消息不能为空"},
        {{{"type", "message"}, {"content", std::string(4001, 'x')}}, "消息不能超过 4000 个字符"},
        {{{"type", "message"},
          {"content", "a.png"},
          {"media_type", "image"},
          {"media_url", "https://evil.example/a.png"}},
         "文件地址无效"},
        {{{"type", "message"},
          {"content", "x"},
          {"media_type", "link"},
          {"media_url", "javascript:alert(1)"}},
         "链接地址无效"},
        {{{"type", "message"},
          {"content", "x"},
          {"media_type", "script"},
          {"media_url", "/api/chat/files/x"}},
         "不支持的消息类型"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        visitor.send(c.frame);
        const auto refused = visitor.receive();
        EXPECT_EQ(refused["type"], "error");
        EXPECT_EQ(refused["detail"], c.detail);
    }
    // One connection went through all the refusals, and none of them left a message in the
    // history.
    EXPECT_TRUE(messages(id).empty());
}

TEST_F(VisitorChannelTest, AFrameOverTheSizeLimitClosesWith1009) {
    auto visitor = connect(start_session());
    // 71,680 bytes in a single frame. Unlike a frame that is merely not understood, this one ends
    // the connection, with the WebSocket code for a message that is too big.
    visitor.send_text(std::string(70 * 1024, 'x'));
    EXPECT_EQ(visitor.close_code(), 1009);
}

TEST_F(VisitorChannelTest, AnUnknownSessionIsClosedWith4404) {
    const auto known = start_session();
    std::string upper = known;
    for (auto& c : upper) {
        // The cast to unsigned char comes first because `toupper` is undefined for negative
        // values, which a plain char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A well-formed id that was not issued, one that is too short, a real one in capitals and a
    // real one with an extra digit. Ids must match exactly, including letter case.
    for (const auto& id : {std::string(32, 'f'), std::string("abc"), upper, known + "0"}) {
        SCOPED_TRACE(id);
        auto visitor = connect(id);
        // The handshake succeeds and the refusal comes as a close code, which a page's script can
        // read. Codes from 4000 to 4999 are free for applications.
        EXPECT_EQ(visitor.close_code(), 4404);
    }
}

TEST_F(VisitorChannelTest, RatingsOutsideTheRulesAreRefusedAndAValidOneIsConfirmed) {
    const auto id = start_session();
    auto visitor = connect(id);
    // A star must be a whole number from 1 to 5, so the string "5" and 3.5 are refused along with
    // 0 and 6. A note may be left out, but if present it must be text of at most 120 characters.
    const json refused[] = {
        {{"type", "rate"}, {"star", 0}},
        {{"type", "rate"}, {"star", 6}},
        {{"type", "rate"}, {"star", "5"}},
        {{"type", "rate"}, {"star", 3.5}},
        {{"type", "rate"}},
        {{"type", "rate"}, {"star", 4}, {"note", std::string(121, 'a')}},
        {{"type", "rate"}, {"star", 4}, {"note", 5}},
    };
    for (const auto& frame : refused) {
        SCOPED_TRACE(frame.dump());
        visitor.send(frame);
        EXPECT_EQ(visitor.receive()["type"], "error");
    }
    EXPECT_FALSE(session(id)->rating_star);

    std::string note;
    // 120 of these characters take 360 bytes in UTF-8, yet the note is accepted, while 121 Latin
    // letters were refused above. The limit therefore counts characters, not bytes.
    for (int i = 0; i < 120; ++i) {
        note += "好";
    }
    visitor.send({{"type", "rate"}, {"star", 5}, {"note", note}});
    EXPECT_EQ(visitor.receive()["type"], "rate_ok");
    EXPECT_EQ(session(id)->rating_star, 5);
    EXPECT_EQ(session(id)->rating_note, note);
}

TEST_F(VisitorChannelTest, TheAgentSideReachesTheVisitorAndHearsItsTypingAndReading) {
    const auto id = start_session();
    auto visitor = connect(id);
    // The conversation has to be waiting before an agent accepts it. Receiving the result makes
    // sure that the transfer is done when the engine is called directly below.
    visitor.send({{"type", "transfer"}});
    visitor.receive_type("transfer_result");

    auto& engine = server.services().chat;
    const auto agent = agent_caller();
    engine.accept(id, agent);
    const auto joined = visitor.receive();
    EXPECT_EQ(joined["type"], "agent_joined");
    // The visitor sees the nickname, or the user name when the nickname is empty.
    EXPECT_EQ(joined["agent"], agent.nickname.empty() ? agent.username : agent.nickname);
    EXPECT_EQ(session(id)->status, chat::Status::active);

    // Three frames that bring the visitor no reply, then a ping. With the pong as the first frame
    // back, neither the bot nor an echo has answered any of them.
    visitor.send({{"type", "typing"}, {"typing", true}});
    visitor.send({{"type", "message"}, {"content", "运费多少"}});
    visitor.send({{"type", "read"}});
    visitor.send({{"type", "ping"}});
    EXPECT_EQ(visitor.receive()["type"], "pong") << "while an agent serves, the bot stays silent";

    engine.typing(tenant, id, chat::Party::agent, true);
    // The whole frame is compared, so an extra field would fail the test too.
    EXPECT_EQ(visitor.receive(), json({{"type", "typing"}, {"typing", true}}));
    engine.agent_message(id, agent, {"您好，满 99 元包邮", "", "", "", ""});
    const auto reply = visitor.receive();
    EXPECT_EQ(reply["sender"], "agent");
    EXPECT_EQ(reply["content"], "您好，满 99 元包邮");
    engine.read(tenant, id, chat::Party::agent);
    EXPECT_EQ(visitor.receive()["type"], "read");
    engine.close(id, agent, "已解答运费");
    EXPECT_EQ(visitor.receive()["type"], "agent_ended");
    EXPECT_EQ(session(id)->status, chat::Status::closed);

    // The bus carries the agent's typing as well. The visitor's came first, so it is at the front
    // of the list; the same holds for the read events below.
    const auto typing = bus.all<chat::events::Typing>();
    ASSERT_FALSE(typing.empty());
    EXPECT_EQ(typing.front().party, chat::Party::visitor);
    EXPECT_TRUE(typing.front().typing);
    EXPECT_EQ(typing.front().session_id, id);
    const auto reads = bus.all<chat::events::Read>();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().party, chat::Party::visitor);

    // A closed conversation that the visitor writes to again is the bot's once more.
    visitor.send({{"type", "message"}, {"content", "运费多少"}});
    EXPECT_EQ(visitor.receive()["sender"], "ai");
    // The same question got no answer while the agent was serving. Writing after the close moves
    // the status from closed back to ai, and the bot replies.
    EXPECT_EQ(session(id)->status, chat::Status::ai);
}

TEST_F(VisitorChannelTest, AReconnectingPageGetsTheAgentsMessagesItHasNotRead) {
    const auto id = start_session();
    auto& engine = server.services().chat;
    const auto agent = agent_caller();
    const auto agent_says = [&](const char* text) {
        engine.agent_message(id, agent, {text, "", "", "", ""});
    };
    // Whatever the channel sends first after the ping's answer is not there.
    const auto contents_before_pong = [](WsClient& visitor) {
        // The pong marks the end of what was queued before it, so the helper needs no timeout to
        // find out that nothing more is coming. It expects each frame before the pong to have text
        // content; any other frame makes the conversion throw.
        visitor.send({{"type", "ping"}});
        std::vector<std::string> contents;
        for (auto frame = visitor.receive(); frame["type"] != "pong"; frame = visitor.receive()) {
            contents.push_back(frame["content"]);
        }
        return contents;
    };
    {
        // The inner block ends this connection, which stands for the page going away.
        auto visitor = connect(id);
        visitor.send({{"type", "transfer"}});
        visitor.receive_type("transfer_result");
        engine.accept(id, agent);
        visitor.receive_type("agent_joined");
        agent_says("一");
        EXPECT_EQ(visitor.receive()["content"], "一");
        visitor.send({{"type", "read"}});
        // This also waits until the read frame has been handled. Without it, the next agent
        // message could be stored first and then be marked as read along with this one.
        EXPECT_TRUE(contents_before_pong(visitor).empty());
        agent_says("二"); // arrives, but the page has not said it read it
        EXPECT_EQ(contents_before_pong(visitor), std::vector<std::string>{"二"});
    }
    agent_says("三"); // while the page is away

    auto again = connect(id);
    // Delivery does not count as reading. The second message reached the old connection but was
    // not confirmed, so it is sent again, ahead of the one written while the page was away.
    EXPECT_EQ(contents_before_pong(again), (std::vector<std::string>{"二", "三"}));
    again.send({{"type", "read"}});
    EXPECT_TRUE(contents_before_pong(again).empty());

    // A third connection opens while the second is still there. The read state belongs to the
    // conversation, not to a connection, so the newcomer gets nothing old.
    auto once_more = connect(id);
    EXPECT_TRUE(contents_before_pong(once_more).empty()) << "everything was read";
}

TEST_F(VisitorChannelTest, StoppingTheServerEndsOpenChannelsPromptly) {
    auto visitor = connect(start_session());
    // The answered ping shows that the channel is fully open on the server before the stop, so the
    // test does not race with the connection being set up.
    visitor.send({{"type", "ping"}});
    visitor.receive();
    EXPECT_TRUE(server.stop(3s));
    // 1001 is the WebSocket code for an endpoint that is going away, so a page can tell a shutdown
    // from a refusal such as 4404.
    EXPECT_EQ(visitor.close_code(), 1001);
}

// Uses no fixture because it needs two servers in turn. The directory and the database are
// declared outside both, so they survive the first server and are removed after the second.
TEST(VisitorChannelRestartTest, MessagesSurviveARestartAndTheSessionResumes) {
    TempDir data;
    const TestDatabase database{data.path() / store::database_file_name};
    TestServerOptions options;
    options.data_dir = data.path();
    options.database_url = database.url();
    const json start{{"client_id", "c-returning"}, {"session_id", ""}};
    std::string id;
    {
        TestServer server{options};
        AccountsFixture accounts{server};
        chat::seed_demo_content(server.services().store, accounts.tenant(), 1);
        id = json_of(post_json(server, "/api/chat/session", start))["session_id"].get<std::string>();
        WsClient visitor{server.port(), "/api/ws/chat/" + id};
        visitor.send({{"type", "message"}, {"content", "可以开发票吗"}});
        EXPECT_EQ(visitor.receive()["sender"], "ai");
        // The server goes away with the visitor still connected.
    }

    // Nothing is seeded this time: tenant, knowledge and messages all have to come from what the
    // first server stored.
    TestServer server{options};
    auto resume = start;
    // The page sends its client id together with the session id it remembers, and gets the same
    // conversation back, marked as reused.
    resume["session_id"] = id;
    const auto answer = json_of(post_json(server, "/api/chat/session", resume));
    EXPECT_EQ(answer["session_id"], id);
    EXPECT_EQ(answer["reused"], true);

    const auto session = server.services().chat.session(id);
    ASSERT_TRUE(session);
    // The tenant is taken from the stored session because the accounts of the first server went
    // out of scope with it.
    const auto history = server.services().chat.history(session->tenant_id, id);
    ASSERT_EQ(history.size(), 2U);
    EXPECT_EQ(history[0].body.content, "可以开发票吗");
    EXPECT_EQ(history[1].sender, chat::Sender::ai);
    EXPECT_TRUE(history[1].knowledge_id);

    WsClient visitor{server.port(), "/api/ws/chat/" + id};
    visitor.send({{"type", "message"}, {"content", "运费多少"}});
    EXPECT_EQ(visitor.receive()["sender"], "ai");
    // The two messages from before the restart plus a new question and its answer: the resumed
    // session appends to its history instead of starting a new one.
    EXPECT_EQ(server.services().chat.history(session->tenant_id, id).size(), 4U);
}

} // namespace
} // namespace corvana::server::testing
