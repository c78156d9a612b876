/*
 * Turns HTTP requests under /api/flows into FlowService calls and the results back into JSON. A
 * handler reads its path id and body through the helpers above the route table, passes the caller
 * on so that the service can scope the work to a tenant, and lets a DomainError escape for the
 * router to answer. Graphs travel as ordered JSON in both directions, so the editor gets the
 * members back in the order it sent them. The handlers hold the service by reference, so it must
 * outlive the router.
 */
#include "flows/flow_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::flows {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;
using nlohmann::ordered_json;

// The stored graph texts as JSON again, their members in the order the page sent them.
ordered_json stored_array(const std::string& text) {
    auto parsed = ordered_json::parse(text, nullptr, false);
    // With exceptions off, text that does not parse comes back as a discarded value, which is not
    // an array, so one unreadable graph shows as empty instead of failing the whole list.
    return parsed.is_array() ? parsed : ordered_json::array();
}

// A flow without a publication time has an empty string as published_at, not null.
ordered_json flow_json(const Flow& flow) {
    return {{"id", flow.id},
            {"name", flow.form.name},
            {"description", flow.form.description},
            {"status", flow.published ? "published" : "draft"},
            {"nodes", stored_array(flow.form.nodes)},
            {"edges", stored_array(flow.form.edges)},
            {"updated_at", tenant_time_text(flow.updated_at)},
            {"published_at", flow.published_at ? tenant_time_text(*flow.published_at) : std::string()}};
}

std::string graph_text(const ordered_json& body, const char* member) {
    const auto found = body.find(member);
    // A missing or null member becomes "[]", while any other non-array, such as {"nodes": {}}, is
    // refused, so the text returned holds an array either way.
    if (found == body.end() || found->is_null()) {
        return "[]";
    }
    if (!found->is_array()) {
        throw DomainError(Failure::invalid, std::string(member) + " 须为数组");
    }
    // Compact and without ASCII escaping, so Chinese labels stay UTF-8; the replace handler writes
    // U+FFFD for a bad byte where the default would throw.
    return found->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The editor's body, read with its members in order so that the graph is kept as it was sent.
FlowForm form_of(const RequestContext& request) {
    const auto body = ordered_json::parse(request.request().body(), nullptr, false);
    if (!body.is_object()) {
        throw DomainError(Failure::invalid, "请求内容须为 JSON 对象");
    }
    // A missing or non-string member reads as empty, not as an error; the service then refuses an
    // empty name but accepts an empty description.
    const auto text = [&](const char* member) {
        const auto found = body.find(member);
        return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    return {text("name"), text("description"), graph_text(body, "nodes"), graph_text(body, "edges")};
}

std::int64_t id_of(const RequestContext& request, const char* name, const char* unknown) {
    // An id that does not parse gets the same not_found message as a record that does not exist.
    const auto id = http::numeric_id(request.param(name));
    if (!id) {
        throw DomainError(Failure::not_found, unknown);
    }
    return *id;
}

json step_json(const Step& step) {
    json out{{"type", step.type}, {"label", step.label}, {"hit", step.hit}};
    // status and error go out as a pair, error even when it is empty; a step without a status has
    // neither member.
    if (step.status) {
        out["status"] = *step.status;
        out["error"] = step.error;
    }
    if (!step.action.empty()) {
        out["action"] = step.action;
    }
    if (!step.note.empty()) {
        out["note"] = step.note;
    }
    return out;
}

// What the debug tool says beside the steps.
std::string debug_message(const RunResult& result) {
    // Only a completed run leaves the switch, so the check on replies below applies to it alone.
    switch (result.status) {
    case RunStatus::failed:
        return result.error;
    case RunStatus::pending_approval:
        return "流程在审批节点等待人工审批（调试不创建审批）";
    case RunStatus::transferred:
        return "流程转人工（调试不转接会话）";
    case RunStatus::completed:
        break;
    }
    return result.replies.empty() ? "流程执行完成，没有产生回复" : "流程执行完成";
}

// The waiting node, context and graph of a waiting run are left out of what the page receives.
json run_json(const FlowRun& run) {
    return {{"id", run.id},
            {"trigger_text", run.trigger_text},
            {"status", run.status},
            {"created_at", tenant_time_text(run.created_at)},
            {"session_id", run.session_id},
            {"reply", run.reply},
            {"error", run.error}};
}

http::Response ok(const json& body) {
    return http::json_response(HttpStatus::ok, body);
}

} // namespace

void add_flow_routes(auth::GuardedRouter& routes, FlowService& flows) {
    const auto admin = auth::roles::tenant_admin;
    // Goes with the routes that create, rewrite, publish or approve; the two lists and the debug
    // run are registered without it.
    const audit::Audited audited{"flows"};

    routes.get("/api/flows", admin, [&flows](const RequestContext&, const Caller& caller) {
        auto items = ordered_json::array();
        for (const auto& flow : flows.all(caller)) {
            items.push_back(flow_json(flow));
        }
        // Plain json would sort the members of the nodes and edges by name, so this list needs the
        // ordered response.
        return http::ordered_json_response(HttpStatus::ok, {{"items", std::move(items)}});
    });

    routes.post(
        "/api/flows", admin,
        [&flows](const RequestContext& request, const Caller& caller) {
            return ok({{"id", flows.create(caller, form_of(request))}});
        },
        audited);

    routes.put(
        "/api/flows/{id}", admin,
        [&flows](const RequestContext& request, const Caller& caller) {
            // Read before the body, so a bad id answers not_found even when the body is malformed
            // too.
            const auto id = id_of(request, "id", unknown_flow);
            flows.rewrite(caller, id, form_of(request));
            return ok({{"id", id}});
        },
        audited);

    routes.post(
        "/api/flows/{id}/publish", admin,
        [&flows](const RequestContext& request, const Caller& caller) {
            flows.publish(caller, id_of(request, "id", unknown_flow));
            return ok({{"ok", true}});
        },
        audited);

    routes.post(
        "/api/flows/{id}/debug", admin, [&flows](const RequestContext& request, const Caller& caller) {
            const auto id = id_of(request, "id", unknown_flow);
            const auto result = flows.debug(caller, id, http::text_or_empty(request.json_object(), "text"));
            json steps = json::array();
            for (const auto& step : result.steps) {
                steps.push_back(step_json(step));
            }
            // A run that ends as failed still answers 200 here, with its reason in msg.
            return ok(
                {{"steps", std::move(steps)}, {"reply", result.reply()}, {"msg", debug_message(result)}});
        });

    routes.get("/api/flows/{id}/runs", admin, [&flows](const RequestContext& request, const Caller& caller) {
        json items = json::array();
        for (const auto& run : flows.runs(caller, id_of(request, "id", unknown_flow))) {
            items.push_back(run_json(run));
        }
        return ok({{"items", std::move(items)}});
    });

    routes.post(
        "/api/flows/runs/{run}/approve", admin,
        [&flows](const RequestContext& request, const Caller& caller) {
            const auto body = request.json_object();
            const auto approved = http::bool_field(body, "approved");
            // The outcome can be waiting again when the continued run reaches another approval
            // node; that one is decided under the same run id.
            const auto outcome = flows.approve(caller, id_of(request, "run", unknown_run), approved);
            return ok({{"reply", outcome.reply}, {"status", outcome.status}});
        },
        audited);
}

} // namespace corvana::server::flows
