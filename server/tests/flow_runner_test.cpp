// Flow graphs as the runner walks them: node semantics as a table, approvals continued, the cycle
// guard, placeholders, the checks before publishing, and api nodes against a local stand-in service.
#include "flows/graph.hpp"
#include "flows/placeholders.hpp"
#include "flows/runner.hpp"
#include "stand_in_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvana::server::flows {
namespace {

using nlohmann::json;

// The name equals the id, so a placeholder test that needs the two to differ must build its own
// context. The position mixes a fraction and an integer, and graphs with both have to be readable.
json node(const std::string& id, const std::string& type, json config = json::object()) {
    return {{"id", id}, {"type", type}, {"name", id}, {"x", 10.5}, {"y", 0}, {"config", std::move(config)}};
}

// An empty label marks the default exit, taken when no labelled edge fits. The id is built from
// the two ends alone, so two edges between the same nodes share an id, as "e-a-y" does in one
// approval case below.
json edge(const std::string& source, const std::string& target, const std::string& label = "") {
    return {{"id", "e-" + source + "-" + target}, {"source", source}, {"target", target}, {"label", label}};
}

json message(const std::string& id, const std::string& text) {
    return node(id, "message", {{"text", text}});
}

// A fixed recogniser, knowledge and model, each answering only what the case gives it.
RunPorts stand_ins(std::optional<std::string> intent, std::optional<std::string> knowledge,
                   std::optional<std::string> model, std::string* prompt_seen = nullptr) {
    RunPorts ports;
    // The text is ignored: the answer is fixed when the ports are built. The lambdas capture their
    // values by copy, so the ports stay usable after stand_ins has returned. No intent gives
    // nullopt, which the runner must treat as nothing recognised.
    ports.recognize = [intent](std::string_view) -> std::optional<intents::Recognition> {
        return intent ? std::optional(intents::Recognition{*intent, "", "keyword", 0.9}) : std::nullopt;
    };
    ports.knowledge = [knowledge](std::string_view) { return knowledge; };
    ports.model = [model, prompt_seen](std::string_view prompt, std::string_view) {
        if (prompt_seen != nullptr) {
            *prompt_seen = std::string(prompt);
        }
        return model;
    };
    return ports;
}

// One row of the table: a graph, the customer's text and the ports go in, and the remaining fields
// are what the run must produce. Rows that pass {} for the ports set none of them, and the run
// still has to finish.
struct NodeCase {
    std::string name;
    json nodes;
    json edges;
    std::string text;
    RunPorts ports;
    RunStatus status;
    std::vector<std::string> replies;
    // The kinds of the nodes walked, in order and with the start node included, so a wrong exit
    // shows up even where the replies happen to agree.
    std::vector<std::string> step_types;
    std::string last_label = {}; // the condition the branching step followed
    std::string last_hit = {};
};

const json intent_nodes = json::array(
    {node("s", "start"), node("i", "intent"), message("a", "投诉已受理"), message("b", "默认回复")});
// The edge to b has no label, so it serves both an intent without its own edge, such as 问候, and a
// text in which nothing was recognised.
const json intent_edges = json::array({edge("s", "i"), edge("i", "a", "投诉"), edge("i", "b")});

// Keywords and rules sit on one node, so the cases cover both ways of matching with the same
// graph. json::array is spelled out because a braced list with a single element can be read by
// nlohmann::json as that element itself.
const json condition_nodes =
    json::array({node("s", "start"),
                 node("c", "condition",
                      {{"keywords", {"退款", "发票"}},
                       {"rules", json::array({{{"type", "eq"}, {"value", "人工"}},
                                              {{"type", "regex"}, {"value", "^\\d{6}$"}},
                                              {{"type", "contains"}, {"value", "Refund"}}})}}),
                 message("k", "退款流程"), message("r", "验证码已收到"), message("e", "转接中"),
                 message("f", "英文退款"), message("d", "没听懂")});
// An exit is found by its label, which is the keyword or the rule's value, so the regex edge
// carries the pattern itself. The edges are in a different order from the rules. "123456" matches
// ^\d{6}$ and leads to r, while "1234567" has one digit too many and falls to the unlabelled edge
// to d.
const json condition_edges = json::array({edge("s", "c"), edge("c", "k", "退款"), edge("c", "r", "^\\d{6}$"),
                                          edge("c", "e", "人工"), edge("c", "f", "Refund"), edge("c", "d")});

TEST(FlowRunnerTest, EachNodeKindDoesItsPartAndChoosesItsExit) {
    const std::vector<NodeCase> cases{
        {"message replies and goes on",
         json::array({node("s", "start"), message("m", "您好"), message("n", "再见")}),
         json::array({edge("s", "m"), edge("m", "n")}),
         "hi",
         {},
         RunStatus::completed,
         {"您好", "再见"},
         {"start", "message", "message"}},
        {"intent follows the edge named by the recognised intent",
         intent_nodes,
         intent_edges,
         "我要投诉",
         stand_ins("投诉", {}, {}),
         RunStatus::completed,
         {"投诉已受理"},
         {"start", "intent", "message"},
         "投诉",
         "投诉"},
        {"an intent without its own edge takes the default",
         intent_nodes,
         intent_edges,
         "你好",
         stand_ins("问候", {}, {}),
         RunStatus::completed,
         {"默认回复"},
         {"start", "intent", "message"},
         "",
         "问候"},
        {"nothing recognised takes the default",
         intent_nodes,
         intent_edges,
         "嗯",
         stand_ins({}, {}, {}),
         RunStatus::completed,
         {"默认回复"},
         {"start", "intent", "message"},
         ""},
        {"a keyword hit",
         condition_nodes,
         condition_edges,
         "怎么申请退款",
         {},
         RunStatus::completed,
         {"退款流程"},
         {"start", "condition", "message"},
         "退款",
         "退款"},
        {"an eq rule matches the whole trimmed text",
         condition_nodes,
         condition_edges,
         " 人工 ",
         {},
         RunStatus::completed,
         {"转接中"},
         {"start", "condition", "message"},
         "人工",
         "人工"},
        {"an eq rule does not match a longer text",
         condition_nodes,
         condition_edges,
         "人工客服",
         {},
         RunStatus::completed,
         {"没听懂"},
         {"start", "condition", "message"},
         ""},
        {"a regex rule",
         condition_nodes,
         condition_edges,
         "123456",
         {},
         RunStatus::completed,
         {"验证码已收到"},
         {"start", "condition", "message"},
         "^\\d{6}$",
         "^\\d{6}$"},
        {"contains ignores letter case",
         condition_nodes,
         condition_edges,
         "I want a REFUND",
         {},
         RunStatus::completed,
         {"英文退款"},
         {"start", "condition", "message"},
         "Refund",
         "Refund"},
        {"no hit takes the default",
         condition_nodes,
         condition_edges,
         "1234567",
         {},
         RunStatus::completed,
         {"没听懂"},
         {"start", "condition", "message"},
         ""},
        {"knowledge answers",
         json::array({node("s", "start"), node("q", "knowledge")}),
         json::array({edge("s", "q")}),
         "营业时间",
         stand_ins({}, "九点到六点", {}),
         RunStatus::completed,
         {"九点到六点"},
         {"start", "knowledge"}},
        {"knowledge without an answer goes on silently",
         json::array({node("s", "start"), node("q", "knowledge"), message("m", "请换个问法")}),
         json::array({edge("s", "q"), edge("q", "m")}),
         "营业时间",
         stand_ins({}, {}, {}),
         RunStatus::completed,
         {"请换个问法"},
         {"start", "knowledge", "message"}},
        {"the model answers",
         json::array({node("s", "start"), node("l", "llm", {{"prompt", "温柔地回答"}})}),
         json::array({edge("s", "l")}),
         "价格",
         stand_ins({}, {}, "价格是十元"),
         RunStatus::completed,
         {"价格是十元"},
         {"start", "llm"}},
        {"no model: no reply",
         json::array({node("s", "start"), node("l", "llm")}),
         json::array({edge("s", "l")}),
         "价格",
         {},
         RunStatus::completed,
         {},
         {"start", "llm"}},
        {"approval waits with its notice",
         json::array(
             {node("s", "start"), node("a", "approval", {{"text", "已提交审批"}}), message("m", "不该到这")}),
         json::array({edge("s", "a"), edge("a", "m", "同意")}),
         "退款",
         {},
         RunStatus::pending_approval,
         {"已提交审批"},
         {"start", "approval"}},
        {"transfer hands over with its notice",
         json::array(
             {node("s", "start"), node("t", "transfer", {{"text", "正在转接"}}), message("m", "不该到这")}),
         json::array({edge("s", "t"), edge("t", "m")}),
         "人工",
         {},
         RunStatus::transferred,
         {"正在转接"},
         {"start", "transfer"}},
        {"an unknown kind passes through",
         json::array({node("s", "start"), node("x", "webhook", {{"extra", 1}}), message("m", "过了")}),
         json::array({edge("s", "x"), edge("x", "m")}),
         "hi",
         {},
         RunStatus::completed,
         {"过了"},
         {"start", "webhook", "message"}},
        {"a dead end ends the run",
         json::array({node("s", "start"), message("m", "hi")}),
         json::array(),
         "hi",
         {},
         RunStatus::completed,
         {},
         {"start"}},
        {"no start node fails",
         json::array({message("m", "hi")}),
         json::array(),
         "hi",
         {},
         RunStatus::failed,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The graph is read afresh from JSON for each case, so the table also exercises
        // read_graph, including the unknown "webhook" kind with its extra setting.
        const auto result = run_flow(read_graph(c.nodes, c.edges), c.text, c.ports);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.replies, c.replies);
        std::vector<std::string> types;
        for (const auto& step : result.steps) {
            types.push_back(step.type);
        }
        EXPECT_EQ(types, c.step_types);
        // The branching node stands right after the start node in these graphs, so its step is at
        // index 1. The size check keeps the "no start node" case, which has no steps, and the dead
        // end, which has one, from reading past the end. An empty label means the default edge was
        // followed; the hit can still name what was recognised, as with 问候.
        if (types.size() >= 2 && (types[1] == "intent" || types[1] == "condition")) {
            EXPECT_EQ(result.steps[1].label, c.last_label);
            EXPECT_EQ(result.steps[1].hit, c.last_hit);
        }
        // The expectation is worked out from the row: a run has yielded when it replied, handed
        // over or waits for approval. "No model: no reply" completes without any of these, so it
        // must report false.
        EXPECT_EQ(result.yielded(), !c.replies.empty() || c.status == RunStatus::transferred ||
                                        c.status == RunStatus::pending_approval);
    }
}

TEST(FlowRunnerTest, NotesSayWhyANodeGaveNothing) {
    // The chain holds the kinds that can come up empty, and the run is given no ports at all. Its
    // edges are unlabelled, so each node has to move on by the default exit for the last one to be
    // reached.
    const auto graph =
        read_graph(json::array({node("s", "start"), node("q", "knowledge"), node("l", "llm"),
                                node("i", "intent"), node("x", "mystery")}),
                   json::array({edge("s", "q"), edge("q", "l"), edge("l", "i"), edge("i", "x")}));
    const auto result = run_flow(graph, "hi", {});
    ASSERT_EQ(result.steps.size(), 5U);
    // Counting starts at 1 because the start node is not expected to explain itself. The size was
    // asserted first: a chain that stopped early would otherwise pass with fewer notes checked.
    for (std::size_t i = 1; i < result.steps.size(); ++i) {
        EXPECT_FALSE(result.steps[i].note.empty()) << result.steps[i].type;
    }
    EXPECT_FALSE(result.yielded());
}

TEST(FlowRunnerTest, ACycleEndsTheRunAsFailedAtTheStepLimit) {
    const auto graph = read_graph(json::array({node("s", "start"), message("a", "一"), message("b", "二")}),
                                  json::array({edge("s", "a"), edge("a", "b"), edge("b", "a")}));
    // The start node takes the first step, and a and b then alternate for the other 31. The node
    // that would be step 33 is not recorded, so the trace holds exactly 32 steps when the run
    // fails.
    const auto result = run_flow(graph, "hi", {}, {.max_steps = 32});
    EXPECT_EQ(result.status, RunStatus::failed);
    EXPECT_EQ(result.error, too_many_steps);
    EXPECT_EQ(result.steps.size(), 32U);
}

// Each case runs twice: run_flow goes as far as the approval, then continue_after_approval picks
// up from the waiting node with the decision.
TEST(FlowRunnerTest, AnApprovalContinuesAlongTheDecisionOrTheDefault) {
    struct Case {
        std::string name;
        json edges;
        json approval_config;
        bool approved;
        RunStatus status;
        std::vector<std::string> replies;
    };
    const json waiting_edges = json::array({edge("s", "a")});
    // A refusal follows 拒绝 where that edge exists. In the third case it does not, and the reject
    // text ends the run although an unlabelled edge leads on to y: 已通过 must not be among the
    // replies. In the last case there is no reject text either, so the unlabelled edge is followed
    // even after a refusal.
    const std::vector<Case> cases{
        {"approved along 同意",
         json::array({edge("s", "a"), edge("a", "y", "同意"), edge("a", "n", "拒绝")}),
         json::object(),
         true,
         RunStatus::completed,
         {"已通过"}},
        {"refused along 拒绝 to a hand-over",
         json::array({edge("s", "a"), edge("a", "y", "同意"), edge("a", "t", "拒绝")}),
         json::object(),
         false,
         RunStatus::transferred,
         {"正在转接"}},
        {"refused without its edge replies the reject text",
         json::array({edge("s", "a"), edge("a", "y", "同意"), edge("a", "y")}),
         json{{"reject_text", "未通过"}},
         false,
         RunStatus::completed,
         {"未通过"}},
        {"the empty condition continues either way",
         json::array({edge("s", "a"), edge("a", "y")}),
         json::object(),
         false,
         RunStatus::completed,
         {"已通过"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto approval_config = c.approval_config;
        // The notice holds a placeholder to show that it is filled before the run stops:
        // {customer} becomes the incoming text, here "退款 100".
        approval_config["text"] = "请稍候 {customer}";
        const auto graph = read_graph(
            json::array({node("s", "start"), node("a", "approval", approval_config), message("y", "已通过"),
                         message("n", "已拒绝"), node("t", "transfer", {{"text", "正在转接"}})}),
            c.edges);
        const auto waiting = run_flow(graph, "退款 100", {});
        // The rest of the case relies on waiting_node and on a last step, which mean something
        // here only when the run has stopped at the approval.
        ASSERT_EQ(waiting.status, RunStatus::pending_approval);
        EXPECT_EQ(waiting.replies, std::vector<std::string>{"请稍候 退款 100"});
        EXPECT_EQ(waiting.steps.back().action, "pending");
        // The state goes through storage and back.
        const auto stored = context_from_json(json::parse(context_json(waiting.context).dump()));
        // The continued run reports its own part alone: its replies do not repeat the waiting
        // notice, and its first step is the approval again, now with the decision as its action.
        const auto result = continue_after_approval(graph, waiting.waiting_node, stored, c.approved, {});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.replies, c.replies);
        EXPECT_EQ(result.steps.front().action, c.approved ? "同意" : "拒绝");
    }
}

// The context is filled by hand, so substitute is tested without a run behind it.
TEST(FlowPlaceholdersTest, ValuesAreEscapedForWhereTheyGo) {
    RunContext context;
    // Quotes and a backslash would break a JSON string, and the space, & and = would break or
    // split a query, so this one value tests both kinds of escaping.
    context.customer = R"(说 "你好" \ 再见 & a=b)";
    context.outputs["n1"] = "已发货";
    context.answers["n1"] = json{{"order", {{"status", "shipped"}, {"items", {"书", "笔"}}}}, {"count", 2}};
    // {node_n.output} reads the node named by latest, and ids_by_name turns 查订单 into n1. Both
    // therefore reach the same output as {n1.output}, and the third case expects 已发货 three times.
    context.latest = "n1";
    context.ids_by_name["查订单"] = "n1";
    struct Case {
        std::string text;
        Escape escape;
        std::string expected;
    };
    // Escaping applies to the inserted value, not to the template: the address keeps its own
    // slashes and question mark. A number in a path picks an array item counted from 0, so items.1
    // is 笔, and a path that leads nowhere gives empty text, which leaves the trailing space in the
    // fourth case. Braces that are no known placeholder stay as written, or a JSON body could not
    // be used as a template.
    const std::vector<Case> cases{
        {R"({"q":"{customer}"})", Escape::json, R"({"q":"说 \"你好\" \\ 再见 & a=b"})"},
        {"https://x.test/q?text={customer}", Escape::url,
         "https://x.test/"
         "q?text=%E8%AF%B4%20%22%E4%BD%A0%E5%A5%BD%22%20%5C%20%E5%86%8D%E8%A7%81%20%26%20a%3Db"},
        {"状态：{n1.output}/{node_n.output}/{查订单.output}", Escape::none, "状态：已发货/已发货/已发货"},
        {"{n1.json.order.status} {n1.json.order.items.1} {n1.json.count} {n1.json.none}", Escape::none,
         "shipped 笔 2 "},
        {"{unknown.output}|{other}|{\"a\":{\"b\":1}}", Escape::none, "|{other}|{\"a\":{\"b\":1}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substitute(c.text, context, c.escape), c.expected) << c.text;
    }
    // Comparing text shows the escaping is as expected; parsing shows that the result is still
    // JSON. A broken string would make parse throw and fail the test.
    EXPECT_TRUE(json::parse(substitute(cases[0].text, context, Escape::json)).is_object());
}

TEST(FlowGraphTest, PublishingRefusesAGraphWithAFault) {
    const auto api = [](json config) {
        // The default address is used only when the key is absent, so the "no address" case keeps
        // its empty string and reaches the check.
        config["url"] = config.value("url", "https://api.test/q");
        return json::array({node("s", "start"), node("a", "api", config)});
    };
    const auto regex = [](const std::string& pattern) {
        return json::array(
            {node("s", "start"),
             node("c", "condition", {{"rules", json::array({{{"type", "regex"}, {"value", pattern}}})}})});
    };
    struct Case {
        std::string name;
        json nodes;
        json edges;
        std::string fault; // a part of the message; "" when it may be published
    };
    // The limits are tested from both sides: timeout 60 and retries 3 pass, while 0, 61 and 4 are
    // refused. "61" is a string and is refused like the number, but an empty string counts as not
    // set. Most api cases have no edges, so a node is checked even when nothing leads to it.
    const std::vector<Case> cases{
        {"a fine graph", api({{"timeout", 60}, {"retries", 3}, {"method", "POST"}}),
         json::array({edge("s", "a")}), ""},
        {"timeout left empty", api({{"timeout", ""}, {"retries", ""}}), json::array(), ""},
        {"no start node", json::array({message("m", "hi")}), json::array(), "开始"},
        {"an edge to a missing node", json::array({node("s", "start")}), json::array({edge("s", "gone")}),
         "不存在"},
        {"timeout 0", api({{"timeout", 0}}), json::array(), "超时"},
        {"timeout 61", api({{"timeout", "61"}}), json::array(), "超时"},
        {"retries 4", api({{"retries", 4}}), json::array(), "重试"},
        {"an unknown method", api({{"method", "PATCH"}}), json::array(), "请求方式"},
        {"no address", api({{"url", ""}}), json::array(), "接口地址"},
        {"a regex that does not compile", regex("(a"), json::array(), "正则表达式无效"},
        {"a regex over 200 characters", regex(std::string(201, 'a')), json::array(), "200"},
        {"a regex that compiles", regex("^\\d+$"), json::array(), ""},
    };
    for (const auto& c : cases) {
        const auto fault = publish_fault(read_graph(c.nodes, c.edges));
        if (c.fault.empty()) {
            EXPECT_FALSE(fault) << c.name << ": " << fault.value_or("");
        } else {
            // The message is searched for a part rather than compared whole, so its wording can
            // change around that part. The assertion comes first because fault is dereferenced
            // next, and a failure here ends the whole test, not just this case.
            ASSERT_TRUE(fault) << c.name;
            EXPECT_NE(fault->find(c.fault), std::string::npos) << c.name << ": " << *fault;
        }
    }
}

// Runs a graph of a start node and one api node through the real HTTP client against a local
// server, so the templates are checked as they arrive over the wire.
class ApiNodeTest : public ::testing::Test {
  protected:
    RunResult run(json config, std::string_view text = "单号 A1", RunLimits limits = {}) {
        // A case may bring its own address. Otherwise the customer's text goes into the query,
        // which puts URL escaping into each run that uses the default.
        config["url"] = config.value("url", service.url("/orders?q={customer}"));
        const auto graph = read_graph(json::array({node("s", "start"), node("a", "api", config)}),
                                      json::array({edge("s", "a")}));
        RunPorts ports;
        // The runner supplies the time-out and the size bound per call, and the port hands them on
        // unchanged. Without that, the time-out and bound cases below would not test the runner's
        // settings.
        ports.http = [this](const outbound::Request& request, std::chrono::milliseconds timeout,
                            std::size_t bound) { return client.send(request, timeout, bound); };
        return run_flow(graph, text, ports, limits);
    }

    // Declared before service on purpose: the server's handler calls answer through this, so
    // answer must be built earlier and destroyed later. A test assigns its own function before it
    // calls run.
    std::function<testing::StandInReply(const testing::StandInRequest&)> answer =
        [](const testing::StandInRequest&) {
            return testing::StandInReply{200, "application/json", "{}"};
        };
    testing::StandInServer service{
        [this](const testing::StandInRequest& request) { return answer(request); }};
    outbound::HttpClient client{{.timeout = std::chrono::seconds(5), .allow_private_targets = true}};
};

TEST_F(ApiNodeTest, ASuccessfulCallFillsTheTemplatesAndAnswers) {
    answer = [](const testing::StandInRequest&) {
        return testing::StandInReply{200, "application/json", R"({"order":{"status":"已发货"}})"};
    };
    // The same text with quotes goes into three places. The headers and the body are JSON
    // templates, so the quotes are escaped for parsing and arrive plain in X-Query and in
    // question; in the address they arrive as %22. The success text refers to the node's own
    // answer, so that answer must be in the context before the text is filled.
    const auto result = run({{"method", "POST"},
                             {"headers", R"({"X-Query":"{customer}"})"},
                             {"body", R"({"question":"{customer}"})"},
                             {"success_text", "您的订单状态：{a.json.order.status}"}},
                            R"(单号 "A1")");
    EXPECT_EQ(result.status, RunStatus::completed);
    EXPECT_EQ(result.replies, std::vector<std::string>{"您的订单状态：已发货"});
    ASSERT_EQ(result.steps.back().status, 200U);
    const auto requests = service.requests();
    // A successful answer must not be followed by another attempt, so exactly one request is
    // expected.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method_string(), "POST");
    EXPECT_EQ(requests[0].target(), "/orders?q=%E5%8D%95%E5%8F%B7%20%22A1%22");
    EXPECT_EQ(requests[0]["X-Query"], R"(单号 "A1")");
    EXPECT_EQ(json::parse(requests[0].body())["question"], R"(单号 "A1")");
}

// An answer that is not JSON is still a success: the body becomes the reply and is stored as the
// node's output under its id, ready for later placeholders. With no method set, the request is a
// GET.
TEST_F(ApiNodeTest, TheAnswerTextIsTheReplyWithoutASuccessText) {
    answer = [](const testing::StandInRequest&) {
        return testing::StandInReply{200, "text/plain", "不是 JSON"};
    };
    const auto result = run(json::object());
    EXPECT_EQ(result.status, RunStatus::completed);
    EXPECT_EQ(result.replies, std::vector<std::string>{"不是 JSON"});
    EXPECT_EQ(result.context.outputs.at("a"), "不是 JSON");
    EXPECT_EQ(service.requests().at(0).method_string(), "GET");
}

TEST_F(ApiNodeTest, FailuresAreRetriedThenAnsweredWithTheFallback) {
    struct Case {
        std::string name;
        testing::StandInReply reply;
        json config;
        RunLimits limits;
        // The status of the last attempt, or 0 when no usable answer came back. An answer over the
        // bound counts as none, so it gives 0 although the server sent 200.
        unsigned status;
        std::size_t requests;
    };
    testing::StandInReply held;
    held.held = true;
    // The number of requests is one plus the retries: retries 2 gives 3 and retries 1 gives 2. The
    // time-out case sets no retries and expects a single request. In the last case 8192 bytes meet
    // a bound of 1024.
    const std::vector<Case> cases{
        {"a server error, retried twice", {500, "application/json", "{}"}, {{"retries", 2}}, {}, 500, 3},
        {"no answer within the time-out", held, {{"timeout", 1}}, {}, 0, 1},
        {"an answer over the bound",
         {200, "text/plain", std::string(8192, 'x')},
         {{"retries", 1}},
         {.max_answer_bytes = 1024},
         0,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts the request count at zero. The handler holds its own
        // copy of the reply.
        testing::StandInServer failing{[reply = c.reply](const testing::StandInRequest&) { return reply; }};
        auto config = c.config;
        config["url"] = failing.url("/slow");
        config["fallback"] = "服务暂时不可用";
        const auto result = run(config, "hi", c.limits);
        // The fallback is sent to the customer, but the run still ends as failed, so a reply alone
        // does not mean success.
        EXPECT_EQ(result.status, RunStatus::failed);
        EXPECT_EQ(result.replies, std::vector<std::string>{"服务暂时不可用"});
        // The status is optional, and it must be present even when it is 0: a failed call is
        // recorded as such, not left blank.
        ASSERT_TRUE(result.steps.back().status);
        EXPECT_EQ(*result.steps.back().status, c.status);
        EXPECT_FALSE(result.steps.back().error.empty());
        EXPECT_EQ(failing.requests().size(), c.requests);
    }
}

} // namespace
} // namespace corvana::server::flows
