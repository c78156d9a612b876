// The records of a tenant's conversation flows and of their runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvana::server::flows {

// What the editor page saves of a flow: its graph as the JSON texts it sent.
struct FlowForm {
    std::string name;
    std::string description;
    std::string nodes = "[]";
    std::string edges = "[]";
};

struct Flow {
    std::int64_t id = 0;
    FlowForm form;
    bool published = false; // the stored status: saving makes it a draft again
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> published_at;
};

// The live graph of a flow that was published: what customers' messages run through.
struct PublishedFlow {
    std::int64_t id = 0;
    std::int64_t revision = 0; // counts its publications
    std::string nodes;
    std::string edges;
};

struct FlowRun {
    std::int64_t id = 0;
    std::int64_t flow_id = 0;
    std::string session_id; // the conversation it ran in; "" for a debug-free timed or manual run
    std::string trigger_text;
    std::string status; // pending_approval, running, completed, transferred, failed
    std::string reply;
    std::string error;
    // A run waiting for an approval: where it waits, what it knew, and the graph it ran.
    std::string waiting_node;
    std::string context = "{}";
    std::string nodes = "[]";
    std::string edges = "[]";
    std::int64_t created_at = 0;
};

} // namespace corvana::server::flows
