// The flows API as the editor and its tools use it, and published flows answering visitors through
// the conversation engine: saves keep the graph as sent, publication checks it and makes it live,
// debug runs touch nothing, approvals continue the visitor's conversation once.
#include "accounts_fixture.hpp"
#include "chat/engine.hpp"
#include "domain_error.hpp"
#include "flows/flow_store.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;

// The id doubles as the name, so a step or a stored graph can be traced back to its node. The
// position is the same for each node made here; it is there so that a saved graph has a fractional
// and a whole coordinate to carry back unchanged.
json node(const std::string& id, const std::string& type, json config = json::object()) {
    return {{"id", id}, {"type", type}, {"name", id}, {"x", 120.5}, {"y", 60}, {"config", std::move(config)}};
}

// The id is built from the two ends, so a graph with two edges between the same pair would get
// equal ids. The label names the branch: a condition's keyword, or 同意 and 拒绝 after an approval; an
// empty label is an unconditional step.
json edge(const std::string& source, const std::string& target, const std::string& label = "") {
    return {{"id", "e-" + source + "-" + target}, {"source", source}, {"target", target}, {"label", label}};
}

// Answers "退款" with `reply`; other messages get nothing from it.
json refund_flow(const std::string& reply) {
    // The keyword in the condition and the label on the edge leaving it must be the same word, or
    // the match leads nowhere. Tests that vary this flow rely on the order here: nodes[1] is the
    // condition and edges[1] is the labelled edge.
    return {{"name", "退款流程"},
            {"description", ""},
            {"nodes", json::array({node("s", "start"), node("c", "condition", {{"keywords", {"退款"}}}),
                                   node("m", "message", {{"text", reply}})})},
            {"edges", json::array({edge("s", "c"), edge("c", "m", "退款")})}};
}

json approval_flow() {
    // The run stops at "a" after sending its text, and the decision later picks the way out: 同意
    // leads to the message, 拒绝 to the transfer, which leaves the conversation waiting for a
    // person. The form has no description, so saving must do without one.
    return {{"name", "审批流程"},
            {"nodes", json::array({node("s", "start"), node("a", "approval", {{"text", "已提交审批"}}),
                                   node("y", "message", {{"text", "审批通过，已为您办理"}}),
                                   node("t", "transfer", {{"text", "正在为您转接人工"}})})},
            {"edges", json::array({edge("s", "a"), edge("a", "y", "同意"), edge("a", "t", "拒绝")})}};
}

class FlowsApiTest : public TenantApiTest {
  protected:
    // EXPECT is used because a gtest ASSERT cannot return from a function with a result; a refused
    // save is reported with its body before the id is read.
    std::int64_t create(const json& flow) {
        const auto response = post_as("/api/flows", flow, admin_token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response)["id"].get<std::int64_t>();
    }

    // Hands back the whole response, since some tests need the refusal and its text, not just
    // success.
    http::Response publish(std::int64_t id) {
        return post_as("/api/flows/" + std::to_string(id) + "/publish", json::object(), admin_token);
    }

    // The client id is the same on every call. The approval test calls this twice and needs the
    // second conversation to start without the bot messages of the first.
    std::string visitor() {
        return start_conversation({{"client_id", "c-flow"}, {"company_id", tenant.value}});
    }

    // The visitor's message through the engine; the bot's messages that followed it.
    std::vector<std::string> say(const std::string& session, const std::string& text) {
        // The history length is taken before the message goes in, and one more is skipped for the
        // visitor's own message. With 4 entries before, the visitor's becomes index 4 and the
        // bot's answers are read from index 5.
        const auto before = server.services().chat.history(tenant, session).size();
        chat::MessageContent body;
        body.content = text;
        server.services().chat.visitor_message(session, body);
        return bot_messages(session, before + 1);
    }

    // `from` counts entries of the whole history, not bot messages, so the sender is still checked
    // for each entry from there on. The default of 0 gives all the bot has said in the
    // conversation.
    std::vector<std::string> bot_messages(const std::string& session, std::size_t from = 0) {
        std::vector<std::string> texts;
        const auto history = server.services().chat.history(tenant, session);
        for (std::size_t i = from; i < history.size(); ++i) {
            if (history[i].sender == chat::Sender::ai) {
                texts.push_back(history[i].body.content);
            }
        }
        return texts;
    }

    // Newest run first, which is why the tests take element 0 as the run just made.
    json runs(std::int64_t flow) {
        return get_json("/api/flows/" + std::to_string(flow) + "/runs", admin_token)["items"];
    }

    chat::Status status_of(const std::string& session) {
        return server.services().chat.session(session)->status;
    }
};

TEST_F(FlowsApiTest, SavesKeepTheGraphAsSentAndRefuseBadForms) {
    auto flow = refund_flow("请走售后");
    // A node of an unknown type, with a key no other node has and without a config. Comparing the
    // listed nodes with the sent ones then shows that saving neither drops nor fills in anything,
    // and the publication below shows that such a node does not block it.
    flow["nodes"].push_back(
        {{"id", "z"}, {"type", "webhook"}, {"name", "未知"}, {"x", 1}, {"y", 2}, {"extra", {{"k", 1}}}});
    const auto id = create(flow);

    auto listed = get_json("/api/flows", admin_token)["items"];
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["status"], "draft");
    EXPECT_EQ(listed[0]["nodes"], flow["nodes"]);
    EXPECT_EQ(listed[0]["edges"], flow["edges"]);
    // An empty string stands for "never published". After the first publication it stays filled
    // even when a save turns the flow back into a draft, because the published graph is still the
    // live one.
    EXPECT_EQ(listed[0]["published_at"], "");

    ASSERT_EQ(publish(id).result(), Status::ok);
    EXPECT_EQ(get_json("/api/flows", admin_token)["items"][0]["status"], "published");
    flow["name"] = "改名";
    const auto saved = send(Verb::put, "/api/flows/" + std::to_string(id), flow, admin_token);
    ASSERT_EQ(saved.result(), Status::ok);
    EXPECT_EQ(json_of(saved)["id"], id);
    listed = get_json("/api/flows", admin_token)["items"];
    EXPECT_EQ(listed[0]["name"], "改名");
    EXPECT_EQ(listed[0]["status"], "draft") << "saving makes it a draft again";
    EXPECT_NE(listed[0]["published_at"], "");

    struct Refusal {
        Verb method;
        std::string target;
        json body;
        Status status;
    };
    // Three groups: forms refused for their content (a blank name, a name of 65 characters, nodes
    // given as a string and not an array), flow ids that do not exist, and a run id that does not
    // exist. The PUT sends a valid form, so only the id can be the reason for its 404.
    const std::vector<Refusal> refusals{
        {Verb::post, "/api/flows", {{"name", "  "}}, Status::bad_request},
        {Verb::post, "/api/flows", {{"name", std::string(65, 'a')}}, Status::bad_request},
        {Verb::post, "/api/flows", {{"name", "x"}, {"nodes", "[]"}}, Status::bad_request},
        {Verb::put, "/api/flows/999999", refund_flow("x"), Status::not_found},
        {Verb::post, "/api/flows/999999/publish", json::object(), Status::not_found},
        {Verb::post, "/api/flows/999999/debug", {{"text", "hi"}}, Status::not_found},
        {Verb::get, "/api/flows/999999/runs", nullptr, Status::not_found},
        {Verb::post, "/api/flows/runs/999999/approve", {{"approved", true}}, Status::not_found},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.target + " " + r.body.dump());
        const auto response = send(r.method, r.target, r.body, admin_token);
        EXPECT_EQ(response.result(), r.status);
        EXPECT_TRUE(json_of(response).contains("detail"));
    }
}

TEST_F(FlowsApiTest, PublishingRefusesAFaultyGraphAndNamesTheFault) {
    struct Case {
        json nodes;
        json edges;
        std::string fault;
    };
    // One fault per graph: no start node, an edge to a node that is not there, a timeout of 90
    // outside 1 to 60, and a pattern whose bracket is never closed. Each of the last three has a
    // start node, so the first fault cannot hide the one under test.
    const std::vector<Case> cases{
        {json::array({node("m", "message")}), json::array(), "流程缺少「开始」节点"},
        {json::array({node("s", "start")}), json::array({edge("s", "gone")}), "不存在的节点"},
        {json::array({node("s", "start"), node("a", "api", {{"url", "https://x.test"}, {"timeout", 90}})}),
         json::array(), "超时须为 1 到 60 秒"},
        {json::array(
             {node("s", "start"),
              node("c", "condition", {{"rules", json::array({{{"type", "regex"}, {"value", "[a"}}})}})}),
         json::array(), "正则表达式无效"},
    };
    for (const auto& c : cases) {
        // Saving must accept the faulty graph, since a draft may be unfinished; the check belongs
        // to publication alone.
        const auto id = create({{"name", "坏流程"}, {"nodes", c.nodes}, {"edges", c.edges}});
        const auto response = publish(id);
        EXPECT_EQ(response.result(), Status::bad_request);
        // Looks for the fault within the message, so the server may add details such as the node's
        // name around it.
        EXPECT_NE(json_of(response)["detail"].get<std::string>().find(c.fault), std::string::npos)
            << json_of(response)["detail"];
        EXPECT_EQ(get_json("/api/flows", admin_token)["items"].back()["status"], "draft");
    }
}

TEST_F(FlowsApiTest, VisitorsGetThePublishedGraphUntilADraftIsPublished) {
    const auto session = visitor();
    const auto id = create(refund_flow("旧的退款说明"));
    // The flow exists but is only a draft, so the one answer must come from further down the
    // pipeline.
    const auto fallback = say(session, "我要退款");
    ASSERT_EQ(fallback.size(), 1U);
    EXPECT_NE(fallback[0], "旧的退款说明") << "a flow never published does not answer";

    ASSERT_EQ(publish(id).result(), Status::ok);
    // Comparing the whole vector also proves that the flow's answer is the only one: had the
    // pipeline gone on after the flow, a second message would show up here.
    EXPECT_EQ(say(session, "我要退款"), std::vector<std::string>{"旧的退款说明"});
    ASSERT_EQ(send(Verb::put, "/api/flows/" + std::to_string(id), refund_flow("新的退款说明"), admin_token)
                  .result(),
              Status::ok);
    EXPECT_EQ(say(session, "我要退款"), std::vector<std::string>{"旧的退款说明"}) << "the draft is not live";
    ASSERT_EQ(publish(id).result(), Status::ok);
    EXPECT_EQ(say(session, "我要退款"), std::vector<std::string>{"新的退款说明"});

    const auto other = say(session, "你好");
    ASSERT_EQ(other.size(), 1U) << "a message the flow does not answer goes on down the pipeline";
    EXPECT_NE(other[0], "新的退款说明");

    const auto recorded = runs(id);
    // Five messages were sent. The first came before any publication and 你好 holds no keyword,
    // which leaves two answers from the old graph and one from the new.
    ASSERT_EQ(recorded.size(), 3U) << "a run for each message the flow answered, none for the others";
    EXPECT_EQ(recorded[0]["status"], "completed");
    EXPECT_EQ(recorded[0]["reply"], "新的退款说明");
    EXPECT_EQ(recorded[0]["session_id"], session);
    EXPECT_EQ(recorded[0]["trigger_text"], "我要退款");
    EXPECT_EQ(recorded[0]["created_at"].get<std::string>().size(), 19U);
    EXPECT_GT(recorded[0]["id"].get<std::int64_t>(), recorded[1]["id"].get<std::int64_t>());
}

TEST_F(FlowsApiTest, TheLatestPublishedFlowThatAnswersWins) {
    const auto session = visitor();
    const auto first = create(refund_flow("第一个流程"));
    ASSERT_EQ(publish(first).result(), Status::ok);
    auto second_flow = refund_flow("第二个流程");
    // Keyword and edge label change together; with only one of them changed the second flow could
    // match but would find no edge to follow.
    second_flow["nodes"][1]["config"]["keywords"] = {"发票"};
    second_flow["edges"][1]["label"] = "发票";
    const auto second = create(second_flow);
    ASSERT_EQ(publish(second).result(), Status::ok);
    // The message holds both keywords, so either flow could answer it and only the order of
    // publication decides. The next message holds 退款 alone: the second flow is tried, gives
    // nothing, and the first gets its turn.
    EXPECT_EQ(say(session, "退款和发票"), std::vector<std::string>{"第二个流程"});
    EXPECT_EQ(say(session, "只要退款"), std::vector<std::string>{"第一个流程"})
        << "the later one yields nothing";
}

TEST_F(FlowsApiTest, ARunThatFailsWithoutAWordIsRecordedAndTheMessageGoesOn) {
    const auto session = visitor();
    // The two conditions point at each other over unlabelled edges, so the run can never reach an
    // end. Publication accepts this graph; the loop is noticed only while running.
    const auto looping =
        create({{"name", "循环流程"},
                {"nodes", json::array({node("s", "start"), node("a", "condition"), node("b", "condition")})},
                {"edges", json::array({edge("s", "a"), edge("a", "b"), edge("b", "a")})}});
    ASSERT_EQ(publish(looping).result(), Status::ok);
    const auto answered = say(session, "你好");
    ASSERT_EQ(answered.size(), 1U) << "the pipeline after the flows answers";
    const auto recorded = runs(looping);
    // The failure has to be kept even though the visitor got an ordinary answer, as this record is
    // where the tenant can find out that the flow is broken.
    ASSERT_EQ(recorded.size(), 1U);
    EXPECT_EQ(recorded[0]["status"], "failed");
    EXPECT_EQ(recorded[0]["session_id"], session);
    EXPECT_NE(recorded[0]["error"].get<std::string>().find("循环"), std::string::npos) << recorded[0];

    // A later flow that answers still records the earlier failure beside its own run.
    const auto answering = create(refund_flow("退款说明"));
    ASSERT_EQ(publish(answering).result(), Status::ok);
    ASSERT_EQ(publish(looping).result(), Status::ok); // tried first again
    EXPECT_EQ(say(session, "我要退款"), std::vector<std::string>{"退款说明"});
    // Two runs: the failure on 你好 and the one on 我要退款. The second exists only because publishing
    // again put the looping flow ahead; tried after the answering flow, it would not have run and
    // the count would stay at 1.
    EXPECT_EQ(runs(looping).size(), 2U);
    EXPECT_EQ(runs(answering).size(), 1U);
}

TEST_F(FlowsApiTest, DebugRunsTheSavedGraphAndRecordsNothing) {
    // The placeholder is filled with the text of the message, trimmed: the request below sends "
    // 我要退款 " and the reply ends in 我要退款 without the blanks.
    auto flow = refund_flow("退款说明 {customer}");
    // A node of unknown type placed after the message. The run must still give the reply already
    // produced, and the fourth step carries a note on the node.
    flow["nodes"].push_back(node("x", "mystery"));
    flow["edges"].push_back(edge("m", "x"));
    const auto id = create(flow);
    const auto response =
        post_as("/api/flows/" + std::to_string(id) + "/debug", {{"text", " 我要退款 "}}, admin_token);
    ASSERT_EQ(response.result(), Status::ok);
    const auto result = json_of(response);
    EXPECT_EQ(result["reply"], "退款说明 我要退款");
    ASSERT_EQ(result["steps"].size(), 4U);
    // Compared as a whole object, so a start step has exactly these three keys, with empty strings
    // where there is nothing to say.
    EXPECT_EQ(result["steps"][0], json({{"type", "start"}, {"label", ""}, {"hit", ""}}));
    EXPECT_EQ(result["steps"][1]["type"], "condition");
    EXPECT_EQ(result["steps"][1]["label"], "退款");
    EXPECT_EQ(result["steps"][1]["hit"], "退款");
    EXPECT_FALSE(result["steps"][1].contains("status"));
    EXPECT_TRUE(result["steps"][3].contains("note"));
    EXPECT_TRUE(result.contains("msg"));
    // The debug run went through the graph to a reply, yet the list of runs stays empty. The flow
    // was not published either, so debugging works on the saved draft.
    EXPECT_TRUE(runs(id).empty());
    EXPECT_EQ(post_as("/api/flows/" + std::to_string(id) + "/debug", {{"text", " "}}, admin_token).result(),
              Status::bad_request);
}

TEST_F(FlowsApiTest, AnApprovalContinuesTheVisitorsConversationOnce) {
    const auto id = create(approval_flow());
    ASSERT_EQ(publish(id).result(), Status::ok);
    struct Case {
        bool approved;
        std::string reply;
        std::string status;
        chat::Status conversation;
    };
    // Both cases use the one published flow but separate conversations, so runs(id)[0] is the run
    // of the current case and the history holds nothing from the other.
    for (const auto& c : {Case{true, "审批通过，已为您办理", "completed", chat::Status::ai},
                          Case{false, "正在为您转接人工", "transferred", chat::Status::waiting}}) {
        SCOPED_TRACE(c.status);
        const auto session = visitor();
        EXPECT_EQ(say(session, "我要申请退款"), std::vector<std::string>{"已提交审批"});
        const auto waiting = runs(id)[0];
        ASSERT_EQ(waiting["status"], "pending_approval");
        EXPECT_EQ(waiting["session_id"], session);
        const auto target =
            "/api/flows/runs/" + std::to_string(waiting["id"].get<std::int64_t>()) + "/approve";

        // Two decisions at once: exactly one continues the run.
        auto decide = [&] {
            return send(Verb::post, target, {{"approved", c.approved}, {"note", ""}}, admin_token);
        };
        // std::launch::async puts each request on its own thread. Under the default policy a call
        // may be deferred until get(), and the two decisions would then run one after the other
        // without competing.
        auto one = std::async(std::launch::async, decide);
        auto two = std::async(std::launch::async, decide);
        const std::array answers{one.get(), two.get()};
        const auto won =
            std::ranges::count_if(answers, [](const auto& r) { return r.result() == Status::ok; });
        // Winner and loser are counted separately: one success alone would also hold if the other
        // request had ended in a server error and not in a conflict.
        const auto lost =
            std::ranges::count_if(answers, [](const auto& r) { return r.result() == Status::conflict; });
        ASSERT_EQ(won, 1);
        ASSERT_EQ(lost, 1);
        const auto& winner = answers[0].result() == Status::ok ? answers[0] : answers[1];
        EXPECT_EQ(json_of(winner)["reply"], c.reply);
        EXPECT_EQ(json_of(winner)["status"], c.status);

        // The full list of bot messages shows that the losing decision added nothing: the reply
        // follows the first message exactly once.
        EXPECT_EQ(bot_messages(session), (std::vector<std::string>{"已提交审批", c.reply}));
        EXPECT_EQ(status_of(session), c.conversation);
        EXPECT_EQ(runs(id)[0]["status"], c.status);
        // A decision that comes after the run has ended is refused as well, also when it differs
        // from the first one, as it does in the rejected case.
        EXPECT_EQ(send(Verb::post, target, {{"approved", true}}, admin_token).result(), Status::conflict);
    }
}

TEST_F(FlowsApiTest, ATriggeredRunUsesThePublishedGraphElseTheSavedOne) {
    const auto id = create(refund_flow("草稿的回复"));
    // Called on the service directly, as there is no visitor here. The flow has never been
    // published, so the saved graph is the only one there is to run.
    auto run = server.services().flows.run_triggered(tenant, id, "退款");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.reply, "草稿的回复");
    ASSERT_EQ(publish(id).result(), Status::ok);
    ASSERT_EQ(
        send(Verb::put, "/api/flows/" + std::to_string(id), refund_flow("新草稿"), admin_token).result(),
        Status::ok);
    // Now a published graph and a newer draft exist side by side, and the published one must win,
    // so the reply is still the first text.
    run = server.services().flows.run_triggered(tenant, id, "退款");
    EXPECT_EQ(run.status, "completed");
    EXPECT_EQ(run.reply, "草稿的回复");
    const auto recorded = runs(id);
    ASSERT_EQ(recorded.size(), 2U);
    // No conversation belongs to a triggered run, so its session id is empty, but it is recorded
    // all the same, for the draft and for the published graph.
    EXPECT_EQ(recorded[0]["session_id"], "");
    EXPECT_THROW(server.services().flows.run_triggered(tenant, 999999, "退款"), DomainError);
    // Asks the store directly with the tenant as a parameter: the same id must be found for its
    // owner and be missing for the other tenant.
    const auto exists = [&](auth::TenantId who) {
        return server.services().store.read(
            [&](store::Database& db) { return flows::flow_exists(db, who, id); });
    };
    EXPECT_TRUE(exists(tenant));
    EXPECT_FALSE(exists(accounts.tenant()));
}

TEST(FlowsIsolationTest, NoTenantReadsAnotherTenantsFlowsOrRuns) {
    using Expose = std::function<Exposure(TestServer&, const TenantSide&)>;
    // Each entry plants data as one tenant and returns the path to read together with a text that
    // only that tenant's data contains.
    const std::vector<Expose> exposures{
        [](TestServer& s, const TenantSide& a) {
            // The service takes nodes and edges as JSON text, unlike the endpoint, which takes
            // arrays; hence the dump(). The run that follows leaves 甲的退款 as its trigger text, the
            // mark looked for in the list of runs.
            const auto id = s.services().flows.create(
                caller_of(a.admin),
                {"甲的秘密流程", "", refund_flow("x")["nodes"].dump(), refund_flow("x")["edges"].dump()});
            s.services().flows.run_triggered(a.tenant, id, "甲的退款");
            return Exposure{"/api/flows/" + std::to_string(id) + "/runs", {"甲的退款"}};
        },
        [](TestServer& s, const TenantSide& a) {
            s.services().flows.create(caller_of(a.admin), {"甲的流程名", "", "[]", "[]"});
            return Exposure{"/api/flows", {"甲的流程名"}};
        },
    };
    for (const auto& expose : exposures) {
        // A new server per exposure, so data planted by one cannot turn up in the answer checked
        // for another.
        TestServer server;
        expect_tenant_isolation(server, expose);
    }
}

} // namespace
} // namespace corvana::server::testing
