// A tenant's conversation flows: the editor's saves and publications, debug runs of the saved graph,
// the runs on visitors' messages (through the conversation engine's flow step), the run records, the
// agents' approvals that continue a waiting run, and runs started by timed triggers.
//
// Outside calls (intents, knowledge, the language model, api nodes) never run inside a hold on the
// store: a run reads what it needs, runs, then writes what it did.
#pragma once

#include "auth/caller.hpp"
#include "chat/decision.hpp"
#include "clock.hpp"
#include "flows/graph.hpp"
#include "flows/ports.hpp"
#include "flows/records.hpp"
#include "flows/runner.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::flows {

inline constexpr const char* unknown_flow = "流程不存在";
inline constexpr const char* unknown_run = "运行记录不存在";
inline constexpr int listed_runs = 100;

// The outside services a tenant's runs use; each may be empty (see RunPorts).
struct FlowPorts {
    intents::RecognizeIntent recognize;
    std::function<std::optional<std::string>(auth::TenantId, std::string_view question)> knowledge;
    std::function<std::optional<std::string>(auth::TenantId, std::string_view prompt,
                                             std::string_view customer)>
        model;
    SendHttp http;
};

// Posts what a continued run answers to the run's conversation (the conversation engine).
using PostToConversation =
    std::function<void(auth::TenantId, std::string_view session_id, const chat::FlowAnswer& answer)>;

struct ApprovalOutcome {
    std::string reply;
    std::string status;
};

// A run that a timed trigger (or its "run now") started.
struct TriggeredRun {
    bool ok = false;
    std::string status;
    std::string reply;
    std::string error;
};

class FlowService {
  public:
    FlowService(store::Store& store, Clock clock, FlowPorts ports, PostToConversation post,
                RunLimits limits = {});

    std::vector<Flow> all(const auth::Caller& caller);
    // Failure::invalid for a blank or too long name; Failure::not_found (unknown_flow).
    std::int64_t create(const auth::Caller& caller, FlowForm form);
    void rewrite(const auth::Caller& caller, std::int64_t id, FlowForm form);
    // Checks the saved graph (Failure::invalid naming the fault), then makes it the live one.
    void publish(const auth::Caller& caller, std::int64_t id);

    // Runs the saved graph on a test message: no conversation, no run record.
    RunResult debug(const auth::Caller& caller, std::int64_t id, std::string_view text);

    // The flow's latest runs (at most listed_runs), latest first.
    std::vector<FlowRun> runs(const auth::Caller& caller, std::int64_t flow_id);

    // An agent's decision on a waiting run: continues it and posts its answer to the run's
    // conversation. Failure::not_found (unknown_run); Failure::conflict when it is not waiting (also
    // for the second of two decisions at once).
    ApprovalOutcome approve(const auth::Caller& caller, std::int64_t run_id, bool approved);

    // Runs the published graph, else the saved one, with no conversation, and records the run.
    // Failure::not_found for a flow the tenant does not have.
    TriggeredRun run_triggered(auth::TenantId tenant, std::int64_t flow_id, std::string_view text);

    // The conversation engine's flow step: the tenant's published flows, read inside the caller's
    // hold on the store, as a runner to call outside it. Empty when the tenant has none.
    chat::FlowRunner published_runner(store::Database& db, auth::TenantId tenant);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }
    RunPorts ports_for(auth::TenantId tenant) const;
    // The parsed live graph, kept while its publication is the latest.
    std::shared_ptr<const Graph> live_graph(const PublishedFlow& flow);

    store::Store& store_;
    Clock clock_;
    FlowPorts ports_;
    PostToConversation post_;
    RunLimits limits_;
    std::mutex graphs_mutex_;
    std::map<std::int64_t, std::pair<std::int64_t, std::shared_ptr<const Graph>>>
        graphs_; // id: revision, graph
};

} // namespace corvana::server::flows
