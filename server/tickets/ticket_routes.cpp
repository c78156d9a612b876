/*
 * Translates between HTTP and TicketService. Each handler turns path, query or body into typed
 * values, calls the service with the caller, and renders the records as JSON. Codes and ids that
 * cannot be read are refused here with DomainError, before the service is called; the rules on
 * texts and status moves are left to the service.
 */
#include "tickets/ticket_routes.hpp"

#include "clock.hpp"
#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace corvana::server::tickets {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;

// Serves both the list filter and the move, so an unknown code such as "done" is refused as
// invalid in either place instead of being ignored.
TicketStatus status_of(std::string_view text) {
    const auto status = status_from_string(text);
    if (!status) {
        throw DomainError(Failure::invalid, "工单状态无效");
    }
    return *status;
}

Priority priority_of(std::string_view text) {
    const auto priority = priority_from_string(text);
    if (!priority) {
        throw DomainError(Failure::invalid, "工单优先级无效");
    }
    return *priority;
}

// The shape shared by the list and the detail view. Absent values go out as empty strings rather
// than null, so a ticket without a deadline has "sla_due_at" as "".
json ticket_json(const Ticket& ticket) {
    return {{"id", ticket.id},
            {"title", ticket.title},
            {"content", ticket.content},
            {"customer_name", ticket.customer_name},
            {"customer_phone", ticket.customer_phone},
            {"priority", to_string(ticket.priority)},
            {"status", to_string(ticket.status)},
            {"assignee_name", ticket.assignee_name},
            {"sla_due_at", ticket.sla_due_at ? iso_time(*ticket.sla_due_at) : ""},
            {"sla_overdue", ticket.sla_overdue},
            {"session_id", ticket.session_id},
            {"created_at", iso_time(ticket.created_at)}};
}

// Extends the ticket's own object with its log. The array is created before the loop so that a
// ticket without log entries still answers [] and not null.
json detail_json(const TicketDetail& detail) {
    auto answer = ticket_json(detail.ticket);
    auto& logs = answer["logs"] = json::array();
    for (const auto& log : detail.logs) {
        logs.push_back({{"id", log.id},
                        {"action", log.action},
                        {"operator_name", log.operator_name},
                        {"created_at", iso_time(log.created_at)},
                        {"note", log.note}});
    }
    return answer;
}

// An id that is not a number gets the same answer as a ticket that does not exist.
std::int64_t ticket_id(const RequestContext& request) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        throw DomainError(Failure::not_found, unknown_ticket);
    }
    return *id;
}

// The filters of the list; an empty status or priority means any.
TicketQuery query_of(const RequestContext& request) {
    TicketQuery query;
    query.text = request.query("q").value_or("");
    if (const auto status = request.query("status").value_or(""); !status.empty()) {
        query.status = status_of(status);
    }
    if (const auto priority = request.query("priority").value_or(""); !priority.empty()) {
        query.priority = priority_of(priority);
    }
    return query;
}

// Only copies fields over; trimming, length limits and the required title are checked by
// TicketService::create.
TicketForm form_of(const json& body) {
    TicketForm form;
    form.title = http::text_or_empty(body, "title");
    form.content = http::text_or_empty(body, "content");
    form.customer_name = http::text_or_empty(body, "customer_name");
    form.customer_phone = http::text_or_empty(body, "customer_phone");
    // Without a priority the form keeps its default, normal; an unknown one is refused.
    if (const auto priority = http::trimmed_text(body, "priority"); !priority.empty()) {
        form.priority = priority_of(priority);
    }
    form.session_id = http::text_or_empty(body, "session_id");
    return form;
}

http::Response ok(const json& body) {
    return http::json_response(HttpStatus::ok, body);
}

} // namespace

// The handlers keep a reference to the service, so it must outlive the router. Only the two routes
// that write are given the audit mark.
void add_ticket_routes(auth::GuardedRouter& routes, TicketService& tickets) {
    const auto staff = auth::roles::tenant_staff;
    const auto admin = auth::roles::tenant_admin;
    const audit::Audited audited{"tickets"};

    routes.get("/api/tickets", staff, [&tickets](const RequestContext& request, const Caller& caller) {
        json items = json::array();
        for (const auto& ticket : tickets.list(caller, query_of(request))) {
            items.push_back(ticket_json(ticket));
        }
        return ok({{"items", std::move(items)}});
    });

    routes.post(
        "/api/tickets", admin,
        [&tickets](const RequestContext& request, const Caller& caller) {
            return ok({{"id", tickets.create(caller, form_of(request.json_object()))}});
        },
        audited);

    routes.get("/api/tickets/{id}", staff, [&tickets](const RequestContext& request, const Caller& caller) {
        return ok(detail_json(tickets.find(caller, ticket_id(request))));
    });

    routes.put(
        "/api/tickets/{id}", admin,
        [&tickets](const RequestContext& request, const Caller& caller) {
            // Id, body and status are all read before the service is called, so a malformed
            // request never starts a write.
            const auto id = ticket_id(request);
            const auto body = request.json_object();
            const auto to = status_of(http::string_field(body, "status"));
            tickets.move(caller, id, to, http::text_or_empty(body, "note"));
            return ok({{"ok", true}});
        },
        audited);
}

} // namespace corvana::server::tickets
