/*
 * Walks a flow graph node by node, gathering replies, steps and the run's context into one
 * RunResult. Each visit gives the condition of the edge to take, and follow turns that into the
 * next node; a nullopt, a dead end or the step limit ends the walk. Outputs land in the context,
 * where later nodes reach them through placeholders. An approval stops the run with its context
 * kept; context_json and context_from_json carry that context through storage, and
 * continue_after_approval resumes from it.
 */
#include "flows/runner.hpp"

#include "chat/text_folding.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <re2/re2.h>

namespace corvana::server::flows {

namespace {

using nlohmann::json;

// after_approval looks for edges with exactly these labels, so a graph has to use the same words.
constexpr std::string_view approved_label = "同意";
constexpr std::string_view rejected_label = "拒绝";
constexpr std::string_view default_transfer_notice = "正在为您转接人工客服，请稍候。";

// Case and width folded, for matching that ignores them.
std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        chat::append_utf8(out, chat::fold(chat::next_code_point(text, at)));
    }
    return out;
}

bool rule_hits(const ConditionRule& rule, std::string_view text, std::string_view folded_text) {
    if (rule.type == "regex") {
        // The pattern sees the text as written, not folded, so case counts unless the pattern says
        // otherwise. A rule whose pattern did not compile never hits.
        return rule.regex && re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *rule.regex);
    }
    const auto value = trim(rule.value);
    // An empty value would be found in every text, so a blank rule never hits.
    if (value.empty()) {
        return false;
    }
    if (rule.type == "eq") {
        return folded(trim(text)) == folded(value);
    }
    return rule.type == "contains" && folded_text.find(folded(value)) != std::string_view::npos;
}

// The values of a condition node that the text hits: keywords first, then rules, in their order.
std::vector<std::string> condition_hits(const Node& node, std::string_view text) {
    const auto folded_text = folded(text);
    std::vector<std::string> hits;
    for (const auto& keyword : node.keywords) {
        if (folded_text.find(folded(keyword)) != std::string::npos) {
            hits.push_back(keyword);
        }
    }
    for (const auto& rule : node.rules) {
        if (rule_hits(rule, text, folded_text)) {
            hits.emplace_back(trim(rule.value));
        }
    }
    return hits;
}

// Blank text means no headers and no error. A filled error tells call_api that the text was
// unusable, and it then sends nothing. Values that are not text are written as JSON, so 3 becomes
// "3".
std::vector<std::pair<std::string, std::string>> headers_of(const std::string& text, std::string& error) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (trim(text).empty()) {
        return headers;
    }
    const auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
        error = "请求头不是 JSON 对象";
        return headers;
    }
    for (const auto& [name, value] : parsed.items()) {
        headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    }
    return headers;
}

// Folds only the header's side, so name must be given already folded, as "content-type" is.
bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const auto& header) { return folded(header.first) == name; });
}

// One run over one graph. The graph, ports and limits are held by reference and must outlive it,
// and from moves the result out, so a Walk serves a single run.
class Walk {
  public:
    Walk(const Graph& graph, const RunPorts& ports, const RunLimits& limits, RunContext context)
        : graph_(graph), ports_(ports), limits_(limits) {
        result_.context = std::move(context);
        for (const auto& node : graph.nodes) {
            // emplace keeps the first entry, so of two nodes with one name the earlier is found. A
            // stored context comes back without names, and this fills them in again.
            result_.context.ids_by_name.emplace(node.name, node.id);
        }
    }

    RunResult from(const Node* node) {
        int visited = 0;
        while (node != nullptr) {
            // Ends a walk that circles in the graph: with max_steps 3, a fourth node is not
            // visited and the run fails, keeping the replies so far. A resumed run counts from
            // zero again.
            if (++visited > limits_.max_steps) {
                fail(std::string(too_many_steps));
                break;
            }
            Step step{node->type, {}, {}, std::nullopt, {}, {}, {}};
            const auto label = visit(*node, step);
            const Node* next = nullptr;
            if (label) {
                next = follow(*node, *label, step);
            }
            // Pushed only after follow, which still writes the edge's label into the step.
            result_.steps.push_back(std::move(step));
            node = next;
        }
        return std::move(result_);
    }

    // The decision's own edge comes first. Without one, a rejection that has a reject_text replies
    // with it and ends; otherwise the default exit is taken, for approvals and rejections alike.
    RunResult after_approval(const Node& approval, bool approved) {
        Step step{approval.type,
                  {},
                  {},
                  std::nullopt,
                  {},
                  std::string(approved ? approved_label : rejected_label),
                  {}};
        const auto* decided = graph_.exit(approval.id, approved ? approved_label : rejected_label);
        const auto reject_text = approval.text("reject_text");
        const Node* next = nullptr;
        if (decided != nullptr) {
            step.label = decided->label;
            next = graph_.node(decided->target);
        } else if (!approved && !trim(reject_text).empty()) {
            reply(substitute(reject_text, result_.context));
        } else {
            next = follow(approval, "", step);
        }
        result_.steps.push_back(std::move(step));
        return from(next);
    }

  private:
    // Runs one node; the condition of the edge to follow, or nullopt when the run stops here.
    std::optional<std::string> visit(const Node& node, Step& step) {
        const auto& customer = result_.context.customer;
        if (node.type == "start") {
            return "";
        }
        if (node.type == "message") {
            reply(substitute(node.text("text"), result_.context));
            return "";
        }
        if (node.type == "intent") {
            if (!ports_.recognize) {
                step.note = "意图识别不可用，走默认连线";
                return "";
            }
            const auto recognised = ports_.recognize(customer);
            if (!recognised || recognised->label.empty()) {
                step.note = "未识别出意图，走默认连线";
                return "";
            }
            step.hit = recognised->label;
            // Recorded even if no edge bears this label; follow then takes the default exit.
            output(node, recognised->label);
            return recognised->label;
        }
        if (node.type == "condition") {
            const auto hits = condition_hits(node, customer);
            if (hits.empty()) {
                return "";
            }
            // Prefers a hit that has an edge of its own: with hits refund and order and an edge
            // only for order, order is taken. If none has one, the first hit is recorded and
            // follow falls back to the default exit.
            const auto routed = std::ranges::find_if(
                hits, [&](const std::string& hit) { return graph_.exit(node.id, hit) != nullptr; });
            step.hit = routed != hits.end() ? *routed : hits.front();
            output(node, step.hit);
            return step.hit;
        }
        if (node.type == "knowledge") {
            const auto answer = ports_.knowledge ? ports_.knowledge(customer) : std::nullopt;
            if (!answer) {
                step.note = ports_.knowledge ? "知识库未命中" : "知识库不可用";
                return "";
            }
            output(node, *answer);
            reply(*answer);
            return "";
        }
        if (node.type == "llm") {
            if (!ports_.model) {
                step.note = "未配置大模型，跳过";
                return "";
            }
            auto prompt = substitute(node.text("prompt"), result_.context);
            if (trim(prompt).empty()) {
                prompt = customer;
            }
            const auto answer = ports_.model(prompt, customer);
            if (!answer || trim(*answer).empty()) {
                step.note = "大模型未配置或未返回回复";
                return "";
            }
            output(node, *answer);
            reply(*answer);
            return "";
        }
        if (node.type == "api") {
            return call_api(node, step) ? std::optional<std::string>("") : std::nullopt;
        }
        if (node.type == "approval") {
            reply(substitute(node.text("text"), result_.context));
            step.action = "pending";
            result_.status = RunStatus::pending_approval;
            // continue_after_approval needs this id to find the node again; returning nullopt
            // stops the walk before a later node runs.
            result_.waiting_node = node.id;
            return std::nullopt;
        }
        if (node.type == "transfer") {
            const auto notice = substitute(node.text("text"), result_.context);
            reply(trim(notice).empty() ? std::string(default_transfer_notice) : notice);
            result_.status = RunStatus::transferred;
            result_.hand_over = true;
            result_.hand_over_note = node.name;
            return std::nullopt;
        }
        step.note = "未知节点类型「" + node.type + "」，按默认出口继续";
        return "";
    }

    // The edge for `label`, else the default exit; the node it enters (none: a dead end).
    const Node* follow(const Node& node, std::string_view label, Step& step) const {
        const auto* edge = graph_.exit(node.id, label);
        if (edge == nullptr && !label.empty()) {
            edge = graph_.exit(node.id, "");
        }
        if (edge == nullptr) {
            return nullptr;
        }
        // Records the edge really taken, so after a fallback the label is "" even though the
        // step's hit names a value.
        step.label = edge->label;
        return graph_.node(edge->target);
    }

    // Whether the call succeeded (within its retries); on failure the run ends with the fallback.
    bool call_api(const Node& node, Step& step) {
        const auto& context = result_.context;
        outbound::Request request;
        // Only the filled-in values are percent-encoded, so the template's own slashes and query
        // marks survive; a value a&b becomes a%26b and stays one parameter.
        request.url = substitute(trim(node.text("url")), context, Escape::url);
        const auto body = substitute(node.text("body"), context, Escape::json);
        const auto method = node.text("method");
        // Without a set method the body decides: blank gives GET, anything else POST. With an
        // explicit GET the body is not sent.
        request.method = !method.empty() ? method : trim(body).empty() ? "GET" : "POST";
        std::string error;
        // Filled in before parsing, with values JSON-escaped, so a quote in the customer's message
        // does not break the JSON of the headers.
        request.headers = headers_of(substitute(node.text("headers"), context, Escape::json), error);
        if (request.method != "GET") {
            request.body = body;
            if (!trim(body).empty() && !has_header(request.headers, "content-type")) {
                request.headers.emplace_back("Content-Type", "application/json");
            }
        }
        // Clamped here as well as checked by publish_fault, so a graph that was not checked still
        // gets 1 to 60 seconds: 300 becomes 60, and an absent or unreadable value gives 10.
        const auto timeout =
            std::clamp<long long>(node.number("timeout").value_or(default_api_timeout_seconds),
                                  min_api_timeout_seconds, max_api_timeout_seconds);
        const auto retries = std::clamp<long long>(node.number("retries").value_or(0), 0, max_api_retries);

        std::optional<outbound::Response> answer;
        long long attempts = 0;
        if (!ports_.http) {
            error = "外部接口不可用";
        }
        // An error already set by the headers or a missing port keeps this loop from running, and
        // the call fails with no attempt. retries counts the extra tries, so 2 allows 3 attempts.
        while (error.empty() && attempts <= retries) {
            ++attempts;
            try {
                auto response = ports_.http(request, std::chrono::seconds(timeout), limits_.max_answer_bytes);
                step.status = response.status;
                if (response.status >= 200 && response.status < 300) {
                    answer = std::move(response);
                    break;
                }
                error = "HTTP " + std::to_string(response.status);
            } catch (const outbound::OutboundError& failure) {
                step.status = 0;
                error =
                    failure.kind() == outbound::OutboundError::Kind::timeout ? "请求超时" : failure.what();
            }
            // The loop goes on only while error is empty, so it is cleared when a try is left and
            // kept after the last one for the failure message. With 2 retries it is cleared after
            // attempts 1 and 2 and kept after 3.
            if (attempts <= retries) {
                error.clear();
            }
        }
        if (attempts > 1) {
            step.note = "共尝试 " + std::to_string(attempts) + " 次";
        }
        if (!answer) {
            step.status = step.status.value_or(0);
            step.error = error;
            const auto fallback = substitute(node.text("fallback"), context);
            if (!trim(fallback).empty()) {
                reply(fallback);
            }
            fail("外部接口调用失败：" + error);
            return false;
        }
        // Stored before the success text is filled in, so that text can use this node's own output
        // and JSON members. A body that is not JSON is no failure: it stays available as output.
        output(node, answer->body);
        if (auto parsed = json::parse(answer->body, nullptr, false); !parsed.is_discarded()) {
            result_.context.answers[node.id] = std::move(parsed);
        }
        const auto success = node.text("success_text");
        reply(trim(success).empty() ? answer->body : substitute(success, result_.context));
        return true;
    }

    void output(const Node& node, std::string value) {
        result_.context.outputs[node.id] = std::move(value);
        result_.context.latest = node.id;
    }

    void reply(std::string text) {
        // Blank texts are dropped here, so a node with nothing to say adds no empty line to the
        // joined reply.
        if (!trim(text).empty()) {
            result_.replies.push_back(std::move(text));
        }
    }

    void fail(std::string error) {
        result_.status = RunStatus::failed;
        result_.error = std::move(error);
    }

    const Graph& graph_;
    const RunPorts& ports_;
    const RunLimits& limits_;
    RunResult result_;
};

} // namespace

// pending_approval is spelled as claim_waiting_run expects it in the status column; the two must
// change together.
std::string_view status_code(RunStatus status) {
    switch (status) {
    case RunStatus::completed:
        return "completed";
    case RunStatus::transferred:
        return "transferred";
    case RunStatus::pending_approval:
        return "pending_approval";
    case RunStatus::failed:
        return "failed";
    }
    return "failed";
}

// A failed run counts too if it left a reply, such as an api node's fallback.
bool RunResult::yielded() const {
    return !replies.empty() || hand_over || status == RunStatus::pending_approval;
}

std::string RunResult::reply() const {
    std::string joined;
    for (const auto& text : replies) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += text;
    }
    return joined;
}

RunResult run_flow(const Graph& graph, std::string_view customer, const RunPorts& ports,
                   const RunLimits& limits) {
    RunContext context;
    context.customer = std::string(customer);
    Walk walk{graph, ports, limits, std::move(context)};
    const auto* start = graph.start();
    if (start == nullptr) {
        RunResult result;
        result.status = RunStatus::failed;
        result.error = "流程缺少「开始」节点";
        return result;
    }
    return walk.from(start);
}

RunResult continue_after_approval(const Graph& graph, std::string_view approval_node, RunContext context,
                                  bool approved, const RunPorts& ports, const RunLimits& limits) {
    Walk walk{graph, ports, limits, std::move(context)};
    const auto* approval = graph.node(approval_node);
    if (approval == nullptr) {
        RunResult result;
        result.status = RunStatus::failed;
        result.error = "审批节点已不存在";
        return result;
    }
    return walk.after_approval(*approval, approved);
}

// ids_by_name is left out because the Walk constructor rebuilds it from the graph. Each inner pair
// begins with a text, which makes the library build an object and not an array.
json context_json(const RunContext& context) {
    return {{"customer", context.customer},
            {"outputs", context.outputs},
            {"answers", context.answers},
            {"latest", context.latest}};
}

// Anything but an object gives an empty context, and outputs that are not text are skipped;
// answers are taken as they are, since an api node may have received any JSON type.
RunContext context_from_json(const json& stored) {
    RunContext context;
    if (!stored.is_object()) {
        return context;
    }
    context.customer = stored.value("customer", "");
    context.latest = stored.value("latest", "");
    if (const auto outputs = stored.find("outputs"); outputs != stored.end() && outputs->is_object()) {
        for (const auto& [id, value] : outputs->items()) {
            if (value.is_string()) {
                context.outputs[id] = value.get<std::string>();
            }
        }
    }
    if (const auto answers = stored.find("answers"); answers != stored.end() && answers->is_object()) {
        for (const auto& [id, value] : answers->items()) {
            context.answers[id] = value;
        }
    }
    return context;
}

} // namespace corvana::server::flows
