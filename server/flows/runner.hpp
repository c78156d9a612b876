// Runs a flow's graph on a customer's message: pure, with every outside call through RunPorts.
//
// From the start node the run follows one edge per node: the edge whose condition the node chose
// (intent and condition nodes), else the default exit (""). Message, knowledge, model and api nodes
// add replies; an approval node stops the run until an agent decides (its state is kept in the
// result); a transfer node ends it with a hand-over; a node without a way on ends it. A run that
// visits more than `max_steps` nodes (a cycle) fails.
#pragma once

#include "flows/graph.hpp"
#include "flows/placeholders.hpp"
#include "flows/ports.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::flows {

enum class RunStatus { completed, transferred, pending_approval, failed };
std::string_view status_code(RunStatus status);

inline constexpr std::string_view too_many_steps = "流程步数超过上限（可能存在循环）";

// One executed node, as the debug tool lists it.
struct Step {
    std::string type;
    std::string label;              // the condition of the edge followed
    std::string hit;                // what matched: intent, keyword or rule value
    std::optional<unsigned> status; // an api node's HTTP status (0: no answer)
    std::string error;
    std::string action; // approval: "pending", or the decision
    std::string note;
};

struct RunResult {
    RunStatus status = RunStatus::completed;
    std::vector<Step> steps;
    std::vector<std::string> replies;
    std::string error;          // why it failed
    std::string waiting_node;   // the approval node a pending run waits at
    RunContext context;         // what the run knew, for its continuation
    bool hand_over = false;     // a transfer node asks for a human
    std::string hand_over_note; // the transfer node's name

    // Whether the customer gets anything from it: a reply, a hand-over or a pending approval.
    bool yielded() const;
    // The replies as one text, one per line.
    std::string reply() const;
};

struct RunLimits {
    int max_steps = 32;
    std::size_t max_answer_bytes = std::size_t{256} * 1024; // of one api call
};

RunResult run_flow(const Graph& graph, std::string_view customer, const RunPorts& ports,
                   const RunLimits& limits = {});

// Continues a run that waited at `approval_node` after the agent's decision: along "同意" or "拒绝",
// else the default exit; a refusal with neither replies the node's `reject_text` when it has one.
RunResult continue_after_approval(const Graph& graph, std::string_view approval_node, RunContext context,
                                  bool approved, const RunPorts& ports, const RunLimits& limits = {});

// A run's context as stored with a pending run, and back.
nlohmann::json context_json(const RunContext& context);
RunContext context_from_json(const nlohmann::json& stored);

} // namespace corvana::server::flows
