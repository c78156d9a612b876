/*
 * Saves, publishes and runs a tenant's flows, and keeps the records of the runs. A run takes its
 * graph as text from the store, parses it, executes it with ports bound to the tenant, and writes
 * its record in a separate hold afterwards, so slow outside calls do not block the database. Debug
 * runs skip the record, and runs on visitors' messages hand theirs to the engine to write. A run
 * that stops at an approval stores its state and graph, from which approve later continues. The
 * only state shared between calls is the cache of parsed live graphs, guarded by its mutex.
 */
#include "flows/flow_service.hpp"

#include "domain_error.hpp"
#include "flows/flow_store.hpp"
#include "form_rules.hpp"
#include "log.hpp"
#include "utf8.hpp"

#include <utility>

namespace corvana::server::flows {

namespace {

constexpr std::size_t max_name_chars = 64;
constexpr std::size_t max_description_chars = 500;
constexpr std::size_t max_text_chars = 4000;

// Trims before checking, so surrounding spaces neither count towards the limits nor pass as a
// name: "  退款  " is kept as the two characters 退款. The graph is not checked here, so a draft with
// faults can be saved; publish checks it.
FlowForm checked(FlowForm form) {
    form.name = std::string(trim(form.name));
    form.description = std::string(trim(form.description));
    if (form.name.empty()) {
        throw DomainError(Failure::invalid, "请填写流程名称");
    }
    check_length(form.name, max_name_chars, "流程名称");
    check_length(form.description, max_description_chars, "流程描述");
    return form;
}

void check_text(std::string_view text) {
    if (trim(text).empty()) {
        throw DomainError(Failure::invalid, "请输入测试消息");
    }
    check_length(text, max_text_chars, "消息");
}

void require_found(bool found) {
    if (!found) {
        throw DomainError(Failure::not_found, unknown_flow);
    }
}

// What a run leaves in its record; a waiting run also keeps its state and the graph it ran.
FlowRun record_of(const RunResult& result, std::int64_t flow_id, std::string_view text,
                  std::string_view session_id, const std::string& nodes, const std::string& edges) {
    FlowRun run;
    run.flow_id = flow_id;
    run.session_id = std::string(session_id);
    // Nothing in this class limits the length of a visitor's or trigger's text, so the record
    // keeps a bounded prefix instead of refusing the run.
    run.trigger_text = utf8_prefix(text, max_text_chars);
    run.status = std::string(status_code(result.status));
    run.reply = result.reply();
    run.error = result.error;
    // The graph is stored with the run because the flow may be rewritten or published again before
    // the decision; waiting_node and context make sense only against the graph they came from.
    if (result.status == RunStatus::pending_approval) {
        run.waiting_node = result.waiting_node;
        run.context =
            context_json(result.context).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        run.nodes = nodes;
        run.edges = edges;
    }
    return run;
}

// The detail text is built even when hand_over is false, so only hand_over tells whether to
// transfer. A note of 投诉 gives 流程转人工「投诉」.
chat::FlowAnswer answer_of(const RunResult& result) {
    chat::FlowAnswer answer;
    answer.replies = result.replies;
    answer.hand_over = result.hand_over;
    answer.hand_over_detail = "流程转人工「" + result.hand_over_note + "」";
    return answer;
}

} // namespace

FlowService::FlowService(store::Store& store, Clock clock, FlowPorts ports, PostToConversation post,
                         RunLimits limits)
    : store_(store), clock_(std::move(clock)), ports_(std::move(ports)), post_(std::move(post)),
      limits_(limits) {}

std::vector<Flow> FlowService::all(const auth::Caller& caller) {
    return store_.read([&](store::Database& db) { return all_flows(db, caller.tenant()); });
}

std::int64_t FlowService::create(const auth::Caller& caller, FlowForm form) {
    const auto flow = checked(std::move(form));
    return store_.write([&](store::Database& db) { return insert_flow(db, caller.tenant(), flow, now()); });
}

void FlowService::rewrite(const auth::Caller& caller, std::int64_t id, FlowForm form) {
    const auto flow = checked(std::move(form));
    require_found(
        store_.write([&](store::Database& db) { return update_flow(db, caller.tenant(), id, flow, now()); }));
}

void FlowService::publish(const auth::Caller& caller, std::int64_t id) {
    store_.write([&](store::Database& db) {
        const auto flow = find_flow(db, caller.tenant(), id);
        require_found(flow.has_value());
        // The check and the publication share one write hold, so no other save can slip in between
        // and the graph that goes live is the one checked.
        if (const auto fault = publish_fault(read_saved_graph(flow->form.nodes, flow->form.edges))) {
            throw DomainError(Failure::invalid, *fault);
        }
        publish_flow(db, caller.tenant(), id, now());
    });
}

RunResult FlowService::debug(const auth::Caller& caller, std::int64_t id, std::string_view text) {
    check_text(text);
    const auto flow = store_.read([&](store::Database& db) { return find_flow(db, caller.tenant(), id); });
    require_found(flow.has_value());
    // The ports are the tenant's real ones, so a debug run does call the configured services, api
    // nodes included.
    return run_flow(read_saved_graph(flow->form.nodes, flow->form.edges), trim(text),
                    ports_for(caller.tenant()), limits_);
}

std::vector<FlowRun> FlowService::runs(const auth::Caller& caller, std::int64_t flow_id) {
    return store_.read([&](store::Database& db) {
        // Without this check an unknown flow would look like one that has no runs yet.
        require_found(flow_exists(db, caller.tenant(), flow_id));
        return runs_of_flow(db, caller.tenant(), flow_id, listed_runs);
    });
}

ApprovalOutcome FlowService::approve(const auth::Caller& caller, std::int64_t run_id, bool approved) {
    const auto tenant = caller.tenant();
    const auto waiting = store_.write([&](store::Database& db) {
        auto run = find_run(db, tenant, run_id);
        if (!run) {
            throw DomainError(Failure::not_found, unknown_run);
        }
        // Claiming inside the write hold settles two decisions made at once: the first takes the
        // run out of waiting, the second gets the conflict. The lookup above comes first so that
        // an unknown run is told apart from a decided one.
        if (!claim_waiting_run(db, tenant, run_id, now())) {
            throw DomainError(Failure::conflict, "该运行不在待审批状态");
        }
        return std::move(*run);
    });
    RunResult result;
    // The run is already claimed and cannot be decided again, so an exception becomes a failed
    // result here; escaping, it would leave the run without an outcome.
    try {
        result =
            continue_after_approval(read_saved_graph(waiting.nodes, waiting.edges), waiting.waiting_node,
                                    context_from_json(nlohmann::json::parse(waiting.context, nullptr, false)),
                                    approved, ports_for(tenant), limits_);
    } catch (const std::exception& failure) {
        log::error("continuing a flow run after its approval failed: " + std::string(failure.what()));
        result.status = RunStatus::failed;
        result.error = "流程续跑失败";
    }
    const auto status = std::string(status_code(result.status));
    const auto outcome = record_of(result, waiting.flow_id, waiting.trigger_text, waiting.session_id,
                                   waiting.nodes, waiting.edges);
    // Stored before posting, so the outcome is on record even if the post throws. If the run
    // stopped at another approval, this also saves the new waiting node and context.
    store_.write([&](store::Database& db) { update_run_outcome(db, run_id, outcome, now()); });
    // A run started by a trigger has an empty session_id: its answer goes back to the approver
    // only.
    if (!waiting.session_id.empty() && post_ && result.yielded()) {
        post_(tenant, waiting.session_id, answer_of(result));
    }
    return {result.reply(), status};
}

TriggeredRun FlowService::run_triggered(auth::TenantId tenant, std::int64_t flow_id, std::string_view text) {
    const auto graph = store_.read([&](store::Database& db) {
        // The texts are copied out as a pair so that the run below works outside the hold, and the
        // record keeps exactly the graph that ran.
        if (auto live = published_flow(db, tenant, flow_id)) {
            return std::pair{live->nodes, live->edges};
        }
        const auto saved = find_flow(db, tenant, flow_id);
        require_found(saved.has_value());
        return std::pair{saved->form.nodes, saved->form.edges};
    });
    const auto result =
        run_flow(read_saved_graph(graph.first, graph.second), text, ports_for(tenant), limits_);
    store_.write([&](store::Database& db) {
        insert_run(db, tenant, record_of(result, flow_id, text, "", graph.first, graph.second), now());
    });
    // ok means only that the run did not fail; one that waits for approval or was transferred is
    // ok too.
    return {result.status != RunStatus::failed, std::string(status_code(result.status)), result.reply(),
            result.error};
}

chat::FlowRunner FlowService::published_runner(store::Database& db, auth::TenantId tenant) {
    struct Live {
        PublishedFlow flow;
        std::shared_ptr<const Graph> graph;
    };
    std::vector<Live> live;
    for (auto& flow : published_flows(db, tenant)) {
        // The graph must be taken before flow is moved into the list, since live_graph reads its
        // id, revision and texts.
        auto graph = live_graph(flow);
        live.push_back({std::move(flow), std::move(graph)});
    }
    if (live.empty()) {
        return {};
    }
    // Captures the flows and shared graphs but not db, so it can run after the caller's hold ends.
    // It does capture this, so the service must outlive the runner.
    return [this, tenant, live = std::move(live)](std::string_view text) -> std::optional<chat::FlowAnswer> {
        const auto ports = ports_for(tenant);
        // Runs that say nothing are not kept (most flows answer only some messages), except those
        // that failed: their reason is what the administrator needs to see.
        std::vector<FlowRun> kept;
        std::optional<chat::FlowAnswer> answer;
        // The first flow that yields ends the loop. With three flows where the first is silent,
        // the second fails and the third answers, kept holds the second and third runs and the
        // answer is the third's.
        for (const auto& [flow, graph] : live) {
            auto result = run_flow(*graph, text, ports, limits_);
            if (result.yielded() || result.status == RunStatus::failed) {
                kept.push_back(record_of(result, flow.id, text, "", flow.nodes, flow.edges));
            }
            if (result.yielded()) {
                answer = answer_of(result);
                break;
            }
        }
        if (kept.empty()) {
            return std::nullopt;
        }
        // Only failures were kept: the answer says nothing to the visitor and serves just to carry
        // their records to the engine.
        if (!answer) {
            answer.emplace().answers = false;
        }
        // The engine supplies the session, the time and its own write hold, because the runner
        // knows none of them. The lambda is mutable since it fills session_id into its own copies.
        answer->record = [tenant, kept = std::move(kept)](store::Database& write, std::string_view session_id,
                                                          std::int64_t at) mutable {
            for (auto& run : kept) {
                run.session_id = std::string(session_id);
                insert_run(write, tenant, run, at);
            }
        };
        return answer;
    };
}

// Each wrapper is made only if its service is set. An unconditional one would look configured and
// throw std::bad_function_call when used. The wrappers capture this, so the ports must not outlive
// the service.
RunPorts FlowService::ports_for(auth::TenantId tenant) const {
    RunPorts ports;
    if (ports_.recognize) {
        ports.recognize = [this, tenant](std::string_view text) { return ports_.recognize(tenant, text); };
    }
    if (ports_.knowledge) {
        ports.knowledge = [this, tenant](std::string_view question) {
            return ports_.knowledge(tenant, question);
        };
    }
    if (ports_.model) {
        ports.model = [this, tenant](std::string_view prompt, std::string_view customer) {
            return ports_.model(tenant, prompt, customer);
        };
    }
    ports.http = ports_.http;
    return ports;
}

std::shared_ptr<const Graph> FlowService::live_graph(const PublishedFlow& flow) {
    const std::lock_guard lock{graphs_mutex_};
    auto& kept = graphs_[flow.id];
    // A new entry has a null graph and is parsed at once; a later publication changes the
    // revision, say from 3 to 4, and replaces it. Runners still using the old graph keep it alive
    // through their shared_ptr.
    if (!kept.second || kept.first != flow.revision) {
        kept = {flow.revision, std::make_shared<const Graph>(read_saved_graph(flow.nodes, flow.edges))};
    }
    return kept.second;
}

} // namespace corvana::server::flows
