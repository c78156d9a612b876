// Prints what a published flow costs a visitor's message: the time to run a ten-node flow without
// outside calls (start, an intent node, a condition node with keywords and RE2 rules, messages with
// placeholders, a knowledge node answered in memory), p50/p99 over messages that take each branch,
// and the time to read the flow's saved JSON into a runnable graph.
#include "flows/graph.hpp"
#include "flows/runner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using namespace corvana::server;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double microseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

json node(const std::string& id, const std::string& type, json config = json::object()) {
    return {{"id", id}, {"type", type}, {"name", id}, {"x", 0}, {"y", 0}, {"config", std::move(config)}};
}

json edge(const std::string& source, const std::string& target, const std::string& label = "") {
    return {{"id", source + target}, {"source", source}, {"target", target}, {"label", label}};
}

// Ten nodes: start → intent → condition → one of four branches → a closing message.
std::pair<std::string, std::string> ten_node_flow() {
    const json rules = json::array({{{"type", "regex"}, {"value", "^[A-Z]{2}\\d{8}$"}},
                                    {{"type", "eq"}, {"value", "人工"}},
                                    {{"type", "contains"}, {"value", "发票"}}});
    const json nodes = json::array({
        node("s", "start"),
        node("i", "intent"),
        node("c", "condition", {{"keywords", {"退款", "退货", "换货", "物流", "快递"}}, {"rules", rules}}),
        node("r", "message", {{"text", "退款说明：{customer}"}}),
        node("o", "message", {{"text", "订单 {customer} 已受理（{i.output}）"}}),
        node("h", "transfer", {{"text", "正在转接"}}),
        node("f", "message", {{"text", "发票将在三日内开具"}}),
        node("k", "knowledge"),
        node("q", "message", {{"text", "还有其他问题吗？意图：{node_n.output}"}}),
        node("z", "message", {{"text", "感谢咨询"}}),
    });
    const json edges = json::array({edge("s", "i"), edge("i", "c"), edge("c", "r", "退款"),
                                    edge("c", "o", "^[A-Z]{2}\\d{8}$"), edge("c", "h", "人工"),
                                    edge("c", "f", "发票"), edge("c", "k"), edge("r", "q"), edge("o", "q"),
                                    edge("f", "q"), edge("k", "q"), edge("q", "z")});
    return {nodes.dump(), edges.dump()};
}

// Runs the flow over messages that take each branch and prints the figures.
void flow_figures() {
    const auto [nodes, edges] = ten_node_flow();
    flows::RunPorts ports;
    ports.recognize = [](std::string_view text) -> std::optional<intents::Recognition> {
        return intents::Recognition{text.size() % 2 == 0 ? "售后" : "咨询", "", "keyword", 0.8};
    };
    ports.knowledge = [](std::string_view question) -> std::optional<std::string> {
        return question.size() > 12 ? std::optional<std::string>("营业时间为九点到六点") : std::nullopt;
    };

    std::vector<double> reads;
    for (int i = 0; i < 1000; ++i) {
        const auto start = Clock::now();
        const auto graph = flows::read_saved_graph(nodes, edges);
        reads.push_back(microseconds_since(start));
    }

    const auto graph = flows::read_saved_graph(nodes, edges);
    const std::vector<std::string> messages{"我想申请退款，怎么操作", "AB12345678", "人工", "请帮我开发票",
                                            "你们几点上班呀请问一下", "随便问问"};
    std::vector<double> runs;
    std::size_t replies = 0;
    constexpr int rounds = 20000;
    for (int i = 0; i < rounds; ++i) {
        const auto& text = messages[static_cast<std::size_t>(i) % messages.size()];
        const auto start = Clock::now();
        const auto result = flows::run_flow(graph, text, ports);
        runs.push_back(microseconds_since(start));
        replies += result.replies.size();
    }
    std::printf(
        "ten-node flow, %d messages over %zu branches: p50 %.1f us, p99 %.1f us per message (%zu replies)\n",
        rounds, messages.size(), percentile(runs, 0.5), percentile(runs, 0.99), replies);
    std::printf("reading the saved graph (%zu bytes of JSON): p50 %.1f us, p99 %.1f us\n",
                nodes.size() + edges.size(), percentile(reads, 0.5), percentile(reads, 0.99));
}

} // namespace

int main() {
    try {
        flow_figures();
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "flows bench: %s\n", failure.what());
        return 1;
    }
}
