#include "tickets/ticket_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "tickets/ticket_store.hpp"
#include "tickets/transitions.hpp"
#include "utf8.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace corvana::server::tickets {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;

constexpr const char* unknown_ticket = "工单不存在";

constexpr int list_limit = 500;
constexpr std::size_t max_title_chars = 200;
constexpr std::size_t max_content_chars = 5000;
constexpr std::size_t max_name_chars = 64;
constexpr std::size_t max_phone_chars = 32;
constexpr std::size_t max_note_chars = 500;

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

std::int64_t deadline_from(std::int64_t now, Priority priority) {
    return now + sla_allowance(priority).count();
}

json ticket_json(const TicketRecord& ticket, std::int64_t now) {
    const auto status = status_from_string(ticket.status);
    const bool overdue = ticket.sla_due_at && *ticket.sla_due_at < now && status && is_pending(*status);
    return {{"id", ticket.id},
            {"title", ticket.title},
            {"content", ticket.content},
            {"customer_name", ticket.customer_name},
            {"customer_phone", ticket.customer_phone},
            {"priority", ticket.priority},
            {"status", ticket.status},
            {"assignee_name", ticket.assignee_name},
            {"sla_due_at", ticket.sla_due_at ? iso_time(*ticket.sla_due_at) : ""},
            {"sla_overdue", overdue},
            {"session_id", ticket.session_id},
            {"created_at", iso_time(ticket.created_at)}};
}

std::int64_t ticket_id(const RequestContext& request) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        throw DomainError(Failure::not_found, unknown_ticket);
    }
    return *id;
}

NewTicket new_ticket_of(const json& body) {
    NewTicket ticket;
    ticket.title = http::trimmed_text(body, "title");
    ticket.content = http::trimmed_text(body, "content");
    ticket.customer_name = http::trimmed_text(body, "customer_name");
    ticket.customer_phone = http::trimmed_text(body, "customer_phone");
    const auto priority = http::trimmed_text(body, "priority");
    ticket.priority = to_string(priority.empty() ? Priority::normal : priority_of(priority));
    if (auto session_id = http::trimmed_text(body, "session_id"); !session_id.empty()) {
        ticket.session_id = std::move(session_id);
    }
    if (ticket.title.empty()) {
        throw DomainError(Failure::invalid, "工单标题不能为空");
    }
    http::check_length(ticket.title, max_title_chars, "工单标题");
    http::check_length(ticket.content, max_content_chars, "工单内容");
    http::check_length(ticket.customer_name, max_name_chars, "客户姓名");
    http::check_length(ticket.customer_phone, max_phone_chars, "客户电话");
    return ticket;
}

http::Response ok(const json& body) {
    return http::json_response(HttpStatus::ok, body);
}

} // namespace

void add_ticket_routes(auth::GuardedRouter& routes, store::Store& store, Clock clock) {
    const auto staff = auth::roles::tenant_staff;
    const auto admin = auth::roles::tenant_admin;
    const auto now = [clock] { return to_unix_seconds(clock()); };
    const audit::Audited audited{"tickets"};

    routes.get("/api/tickets", staff, [&store, now](const RequestContext& request, const Caller& caller) {
        TicketFilter filter;
        filter.text = std::string(trim(request.query("q").value_or("")));
        filter.status = request.query("status").value_or("");
        filter.priority = request.query("priority").value_or("");
        filter.limit = list_limit;
        if (!filter.status.empty()) {
            status_of(filter.status);
        }
        if (!filter.priority.empty()) {
            priority_of(filter.priority);
        }
        const auto tickets =
            store.read([&](store::Database& db) { return list_tickets(db, caller.tenant(), filter); });
        const auto at = now();
        json items = json::array();
        for (const auto& ticket : tickets) {
            items.push_back(ticket_json(ticket, at));
        }
        return ok({{"items", std::move(items)}});
    });

    routes.post(
        "/api/tickets", admin,
        [&store, now](const RequestContext& request, const Caller& caller) {
            auto ticket = new_ticket_of(request.json_object());
            const auto id = store.write([&](store::Database& db) {
                if (ticket.session_id) {
                    const auto customer = session_customer(db, caller.tenant(), *ticket.session_id);
                    if (!customer) {
                        throw DomainError(Failure::invalid, "关联会话不存在");
                    }
                    if (ticket.customer_name.empty()) {
                        ticket.customer_name = customer->name;
                    }
                    if (ticket.customer_phone.empty()) {
                        ticket.customer_phone = customer->phone;
                    }
                }
                const auto at = now();
                ticket.sla_due_at = deadline_from(at, *priority_from_string(ticket.priority));
                const auto created = insert_ticket(db, caller.tenant(), ticket, at);
                insert_ticket_log(db, created, "create", caller.user_id, "", at);
                return created;
            });
            return ok({{"id", id}});
        },
        audited);

    routes.get("/api/tickets/{id}", staff,
               [&store, now](const RequestContext& request, const Caller& caller) {
                   const auto id = ticket_id(request);
                   const auto [ticket, logs] = store.read([&](store::Database& db) {
                       auto found = find_ticket(db, caller.tenant(), id);
                       if (!found) {
                           throw DomainError(Failure::not_found, unknown_ticket);
                       }
                       return std::pair{std::move(*found), ticket_logs(db, id)};
                   });
                   auto answer = ticket_json(ticket, now());
                   auto& log_items = answer["logs"] = json::array();
                   for (const auto& log : logs) {
                       log_items.push_back({{"id", log.id},
                                            {"action", log.action},
                                            {"operator_name", log.operator_name},
                                            {"created_at", iso_time(log.created_at)},
                                            {"note", log.note}});
                   }
                   return ok(answer);
               });

    routes.put(
        "/api/tickets/{id}", admin,
        [&store, now](const RequestContext& request, const Caller& caller) {
            const auto id = ticket_id(request);
            const auto body = request.json_object();
            const auto to = status_of(http::string_field(body, "status"));
            const auto note = http::trimmed_text(body, "note");
            http::check_length(note, max_note_chars, "备注");
            store.write([&](store::Database& db) {
                const auto ticket = find_ticket(db, caller.tenant(), id);
                if (!ticket) {
                    throw DomainError(Failure::not_found, unknown_ticket);
                }
                const auto from = status_of(ticket->status);
                const auto action = transition_action(from, to);
                if (!action) {
                    throw DomainError(Failure::conflict, "工单不能从「" + std::string(label(from)) +
                                                             "」流转到「" + std::string(label(to)) + "」");
                }
                const auto at = now();
                StatusChange change;
                change.status = to_string(to);
                if (from != to && to == TicketStatus::processing) {
                    change.assignee = caller.user_id;
                }
                if (from != to && to == TicketStatus::open) {
                    change.sla_due_at = deadline_from(at, priority_of(ticket->priority));
                }
                change_ticket(db, id, change, at);
                insert_ticket_log(db, id, *action, caller.user_id, note, at);
            });
            return ok({{"ok", true}});
        },
        audited);
}

} // namespace corvana::server::tickets
