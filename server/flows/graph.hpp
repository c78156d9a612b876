// A flow's graph as the editor page saves it (nodes and edges as JSON), read into the shape the runner
// walks, and the checks a graph must pass before it is published.
//
// Nodes keep their whole `config`; a node kind the runner does not know is kept and passed through.
// The rules of `condition` nodes are compiled once here (RE2: linear time, bounded memory), so a
// published graph is read once and run many times.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace corvana::server::flows {

inline constexpr std::size_t max_regex_chars = 200;
inline constexpr int min_api_timeout_seconds = 1;
inline constexpr int max_api_timeout_seconds = 60;
inline constexpr int default_api_timeout_seconds = 10;
inline constexpr int max_api_retries = 3;

struct ConditionRule {
    std::string type; // contains, eq or regex
    std::string value;
    std::shared_ptr<const re2::RE2> regex; // a regex rule whose pattern compiled
};

struct Node {
    std::string id;
    std::string type;
    std::string name;
    nlohmann::json config = nlohmann::json::object();
    // condition nodes
    std::vector<std::string> keywords = {};
    std::vector<ConditionRule> rules = {};

    // A text member of `config`; "" when absent or not text.
    std::string text(std::string_view key) const;
    // A whole-number member of `config` (a number, or text holding one).
    std::optional<long long> number(std::string_view key) const;
};

struct Edge {
    std::string id;
    std::string source;
    std::string target;
    std::string label; // trimmed; "" is the default exit
};

struct Graph {
    std::vector<Node> nodes;
    std::vector<Edge> edges;

    const Node* node(std::string_view id) const;
    // The first start node, in the order of the node list.
    const Node* start() const;
    // The edge leaving `source` whose condition is `label`, if any.
    const Edge* exit(std::string_view source, std::string_view label) const;
};

// Reads the page's nodes and edges (JSON arrays); elements that are not objects are skipped.
Graph read_graph(const nlohmann::json& nodes, const nlohmann::json& edges);
// The same from stored JSON texts; texts that are not arrays read as empty.
Graph read_saved_graph(std::string_view nodes_json, std::string_view edges_json);

// Compiles a rule's regular expression; null when it is too long or does not compile.
std::shared_ptr<const re2::RE2> compile_regex(std::string_view pattern);

// What keeps a graph from being published, as the user reads it; nullopt when it may be.
std::optional<std::string> publish_fault(const Graph& graph);

} // namespace corvana::server::flows
