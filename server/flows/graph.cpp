/*
 * Turns JSON nodes and edges into a Graph, answers the runner's lookups on it, and finds the first
 * reason a graph may not be published. Reading is lenient: text members of the wrong type become
 * empty, and bad rules stay in the graph instead of stopping the read. publish_fault is the strict
 * side and relies on what reading left behind, such as a regex rule with a null pattern. Lookups
 * return pointers into the graph's own vectors, so the graph must outlive them and stay unchanged.
 */
#include "flows/graph.hpp"

#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <re2/re2.h>

namespace corvana::server::flows {

namespace {

using nlohmann::json;

// Enough for any pattern of max_regex_chars; a pattern that needs more fails to compile.
constexpr std::int64_t regex_memory_bytes = std::int64_t{1} << 20;

constexpr std::array api_methods{"GET", "POST", "PUT", "DELETE"};

std::string text_member(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<std::string> keywords_of(const json& config) {
    std::vector<std::string> keywords;
    const auto list = config.find("keywords");
    if (list == config.end() || !list->is_array()) {
        return keywords;
    }
    for (const auto& keyword : *list) {
        if (keyword.is_string()) {
            const auto trimmed = trim(keyword.get<std::string>());
            if (!trimmed.empty()) {
                keywords.emplace_back(trimmed);
            }
        }
    }
    return keywords;
}

std::vector<ConditionRule> rules_of(const json& config) {
    std::vector<ConditionRule> rules;
    const auto list = config.find("rules");
    if (list == config.end() || !list->is_array()) {
        return rules;
    }
    for (const auto& item : *list) {
        if (!item.is_object()) {
            continue;
        }
        ConditionRule rule{text_member(item, "type"), text_member(item, "value"), nullptr};
        // A rule without a type counts as contains. An unknown type is kept as it is: it never
        // hits in the runner, and condition_fault reports it.
        if (rule.type.empty()) {
            rule.type = "contains";
        }
        if (rule.type == "regex") {
            // Null for a pattern that is empty, too long or invalid; the rule is still kept so
            // that condition_fault can name it.
            rule.regex = compile_regex(rule.value);
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

json parsed_array(std::string_view text) {
    // With exceptions off, broken JSON gives a discarded value, which is not an array and so ends
    // as the empty one.
    auto parsed = json::parse(text, nullptr, false);
    return parsed.is_array() ? parsed : json::array();
}

std::optional<std::string> api_fault(const Node& node) {
    const auto where = "「" + node.name + "」";
    const auto address = node.text("url");
    const auto url = trim(address);
    if (url.empty()) {
        return "外部接口节点" + where + "缺少接口地址";
    }
    // Tested on the template before placeholders are filled, so the scheme must be written out and
    // cannot come from a placeholder.
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        return "外部接口节点" + where + "的接口地址须以 http:// 或 https:// 开头";
    }
    const auto method = node.text("method");
    if (!method.empty() && std::ranges::find(api_methods, method) == api_methods.end()) {
        return "外部接口节点" + where + "的请求方式须为 GET、POST、PUT 或 DELETE";
    }
    // Tells a setting left blank from one that cannot be read, since number gives nullopt for
    // both. A missing, null or blank timeout passes and the runner takes its default; "abc" or 2.5
    // counts as given and fails.
    const auto has_value = [&](std::string_view key) {
        const auto found = node.config.find(key);
        return found != node.config.end() && !found->is_null() &&
               !(found->is_string() && trim(found->get_ref<const std::string&>()).empty());
    };
    const auto timeout = node.number("timeout");
    if (has_value("timeout") &&
        (!timeout || *timeout < min_api_timeout_seconds || *timeout > max_api_timeout_seconds)) {
        // The limits in this text and in the retry text below are written out, so they must be
        // changed together with the constants.
        return "外部接口节点" + where + "的超时须为 1 到 60 秒";
    }
    const auto retries = node.number("retries");
    if (has_value("retries") && (!retries || *retries < 0 || *retries > max_api_retries)) {
        return "外部接口节点" + where + "的失败重试须为 0 到 3 次";
    }
    return std::nullopt;
}

std::optional<std::string> condition_fault(const Node& node) {
    for (const auto& rule : node.rules) {
        if (rule.type != "contains" && rule.type != "eq" && rule.type != "regex") {
            return "条件节点「" + node.name + "」的规则类型「" + rule.type + "」无效";
        }
        if (rule.type == "regex" && !rule.regex) {
            // compile_regex does not say why it gave null, so the length is measured again to
            // choose the message; an empty pattern gets the second one.
            return utf8_length(rule.value) > max_regex_chars
                       ? "条件节点「" + node.name + "」的正则表达式不能超过 200 个字符"
                       : "条件节点「" + node.name + "」的正则表达式无效：" + rule.value;
        }
    }
    return std::nullopt;
}

} // namespace

std::string Node::text(std::string_view key) const {
    return text_member(config, key);
}

std::optional<long long> Node::number(std::string_view key) const {
    const auto found = config.find(key);
    if (found == config.end()) {
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        return found->get<long long>();
    }
    if (found->is_number_float()) {
        const auto value = found->get<double>();
        // Takes 30.0 as 30 and refuses 2.5. Below 1e15 a double holds whole numbers exactly and
        // the cast cannot overflow.
        return std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15
                   ? std::optional(static_cast<long long>(value))
                   : std::nullopt;
    }
    if (found->is_string()) {
        const auto digits = trim(found->get_ref<const std::string&>());
        long long value = 0;
        // The number must fill the whole trimmed text: "30" gives 30, while "30s" stops early and
        // gives nullopt, as do empty text and a value too large for long long.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc{} && end == digits.data() + digits.size() ? std::optional(value)
                                                                            : std::nullopt;
    }
    return std::nullopt;
}

const Node* Graph::node(std::string_view id) const {
    const auto found = std::ranges::find(nodes, id, &Node::id);
    return found == nodes.end() ? nullptr : &*found;
}

const Node* Graph::start() const {
    const auto found = std::ranges::find(nodes, std::string_view("start"), &Node::type);
    return found == nodes.end() ? nullptr : &*found;
}

// Labels must match exactly; with two edges of the same source and label, the first in the list
// wins.
const Edge* Graph::exit(std::string_view source, std::string_view label) const {
    const auto found = std::ranges::find_if(
        edges, [&](const Edge& edge) { return edge.source == source && edge.label == label; });
    return found == edges.end() ? nullptr : &*found;
}

Graph read_graph(const json& nodes, const json& edges) {
    Graph graph;
    for (const auto& item : nodes.is_array() ? nodes : json::array()) {
        if (!item.is_object()) {
            continue;
        }
        Node node{text_member(item, "id"), text_member(item, "type"), text_member(item, "name")};
        const auto config = item.find("config");
        if (config != item.end() && config->is_object()) {
            node.config = *config;
        }
        if (node.type == "condition") {
            node.keywords = keywords_of(node.config);
            node.rules = rules_of(node.config);
        }
        graph.nodes.push_back(std::move(node));
    }
    for (const auto& item : edges.is_array() ? edges : json::array()) {
        if (item.is_object()) {
            graph.edges.push_back({text_member(item, "id"), text_member(item, "source"),
                                   text_member(item, "target"),
                                   std::string(trim(text_member(item, "label")))});
        }
    }
    return graph;
}

Graph read_saved_graph(std::string_view nodes_json, std::string_view edges_json) {
    return read_graph(parsed_array(nodes_json), parsed_array(edges_json));
}

std::shared_ptr<const re2::RE2> compile_regex(std::string_view pattern) {
    // An empty pattern would match every text, so it is refused like one that is too long.
    if (pattern.empty() || utf8_length(pattern) > max_regex_chars) {
        return nullptr;
    }
    re2::RE2::Options options;
    options.set_max_mem(regex_memory_bytes);
    options.set_log_errors(false);
    auto regex = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    return regex->ok() ? regex : nullptr;
}

// Stops at the first fault. The order matters: ids are proved present and unique before edges are
// looked up by id, so an edge with a blank end cannot match a node with a blank id. Node settings
// come last, and types other than api and condition have none to check.
std::optional<std::string> publish_fault(const Graph& graph) {
    if (graph.start() == nullptr) {
        return std::string("流程缺少「开始」节点");
    }
    for (const auto& node : graph.nodes) {
        if (node.id.empty()) {
            return "节点「" + node.name + "」缺少编号";
        }
        if (std::ranges::count(graph.nodes, node.id, &Node::id) > 1) {
            return "节点编号「" + node.id + "」重复";
        }
    }
    for (const auto& edge : graph.edges) {
        if (graph.node(edge.source) == nullptr || graph.node(edge.target) == nullptr) {
            return "连线「" + edge.id + "」连接了不存在的节点";
        }
    }
    for (const auto& node : graph.nodes) {
        auto fault = node.type == "api"         ? api_fault(node)
                     : node.type == "condition" ? condition_fault(node)
                                                : std::nullopt;
        if (fault) {
            return fault;
        }
    }
    return std::nullopt;
}

} // namespace corvana::server::flows
