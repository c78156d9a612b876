#include "tickets/ticket_store.hpp"

namespace corvana::server::tickets {

namespace {

using store::Statement;

// A ticket with the name its assignee goes by (the nickname, else the username).
constexpr std::string_view ticket_select =
    "SELECT t.id, t.title, t.content, t.customer_name, t.customer_phone, t.priority, t.status,"
    " COALESCE(NULLIF(u.nickname, ''), u.username, ''), t.sla_due_at, COALESCE(t.session_id, ''),"
    " t.created_at FROM tickets t LEFT JOIN users u ON u.id = t.assignee_id ";

TicketRecord read_ticket(const Statement& row) {
    TicketRecord ticket;
    ticket.id = row.column_int(0);
    ticket.title = row.column_text(1);
    ticket.content = row.column_text(2);
    ticket.customer_name = row.column_text(3);
    ticket.customer_phone = row.column_text(4);
    ticket.priority = row.column_text(5);
    ticket.status = row.column_text(6);
    ticket.assignee_name = row.column_text(7);
    ticket.sla_due_at = row.column_optional_int(8);
    ticket.session_id = row.column_text(9);
    ticket.created_at = row.column_int(10);
    return ticket;
}

} // namespace

std::string contains_pattern(std::string_view text) {
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '\\' || c == '%' || c == '_') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

std::vector<TicketRecord> list_tickets(Database& db, TenantId tenant, const TicketFilter& filter) {
    Statement select{
        db, std::string(ticket_select) +
                "WHERE t.tenant_id = ?1 AND (?2 = '' OR t.status = ?2)"
                " AND (?3 = '' OR t.priority = ?3)"
                " AND (?4 = '' OR t.title LIKE ?5 ESCAPE '\\' OR t.content LIKE ?5 ESCAPE '\\'"
                "      OR t.customer_name LIKE ?5 ESCAPE '\\' OR t.customer_phone LIKE ?5 ESCAPE '\\')"
                " ORDER BY t.id DESC LIMIT ?6"};
    select.bind(1, tenant.value)
        .bind(2, filter.status)
        .bind(3, filter.priority)
        .bind(4, filter.text)
        .bind(5, contains_pattern(filter.text))
        .bind(6, filter.limit);
    std::vector<TicketRecord> tickets;
    while (select.step()) {
        tickets.push_back(read_ticket(select));
    }
    return tickets;
}

std::optional<TicketRecord> find_ticket(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, std::string(ticket_select) + "WHERE t.id = ? AND t.tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    return select.step() ? std::optional(read_ticket(select)) : std::nullopt;
}

std::int64_t insert_ticket(Database& db, TenantId tenant, const NewTicket& ticket, std::int64_t now) {
    Statement insert{db, "INSERT INTO tickets (tenant_id, title, content, customer_name, customer_phone,"
                         " priority, session_id, sla_due_at, created_at, updated_at)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    insert.bind(1, tenant.value)
        .bind(2, ticket.title)
        .bind(3, ticket.content)
        .bind(4, ticket.customer_name)
        .bind(5, ticket.customer_phone)
        .bind(6, ticket.priority)
        .bind(7, ticket.session_id)
        .bind(8, ticket.sla_due_at)
        .bind(9, now)
        .bind(10, now);
    insert.run();
    return db.last_insert_id();
}

void change_ticket(Database& db, std::int64_t id, const StatusChange& change, std::int64_t now) {
    Statement update{db, "UPDATE tickets SET status = ?1,"
                         " assignee_id = COALESCE(?2, assignee_id), sla_due_at = COALESCE(?3, sla_due_at),"
                         " updated_at = ?4 WHERE id = ?5"};
    std::optional<std::int64_t> assignee;
    if (change.assignee) {
        assignee = change.assignee->value;
    }
    update.bind(1, change.status).bind(2, assignee).bind(3, change.sla_due_at).bind(4, now).bind(5, id);
    update.run();
}

void insert_ticket_log(Database& db, std::int64_t ticket_id, std::string_view action, UserId operator_id,
                       std::string_view note, std::int64_t now) {
    Statement insert{db, "INSERT INTO ticket_logs (ticket_id, action, operator_id, note, created_at)"
                         " VALUES (?, ?, ?, ?, ?)"};
    insert.bind(1, ticket_id).bind(2, action).bind(3, operator_id.value).bind(4, note).bind(5, now);
    insert.run();
}

std::vector<TicketLog> ticket_logs(Database& db, std::int64_t ticket_id) {
    Statement select{db, "SELECT l.id, l.action, COALESCE(NULLIF(u.nickname, ''), u.username, ''),"
                         " l.created_at, l.note FROM ticket_logs l LEFT JOIN users u ON u.id = l.operator_id"
                         " WHERE l.ticket_id = ? ORDER BY l.created_at, l.id"};
    select.bind(1, ticket_id);
    std::vector<TicketLog> logs;
    while (select.step()) {
        TicketLog log;
        log.id = select.column_int(0);
        log.action = select.column_text(1);
        log.operator_name = select.column_text(2);
        log.created_at = select.column_int(3);
        log.note = select.column_text(4);
        logs.push_back(std::move(log));
    }
    return logs;
}

std::optional<SessionCustomer> session_customer(Database& db, TenantId tenant, std::string_view session_id) {
    Statement select{
        db, "SELECT customer_name, customer_phone FROM chat_sessions WHERE id = ? AND tenant_id = ?"};
    select.bind(1, session_id).bind(2, tenant.value);
    if (!select.step()) {
        return std::nullopt;
    }
    SessionCustomer customer;
    customer.name = select.column_text(0);
    customer.phone = select.column_text(1);
    return customer;
}

} // namespace corvana::server::tickets
