/*
 * Maps ticket records to rows and back. The three ticket queries share one column list and one row
 * reader, and differ only in their conditions, each of which includes the tenant. Values are bound
 * as parameters; only fixed fragments and dialect differences are joined into the SQL text.
 * Updating a ticket and reading or writing its log go by the ticket id alone, so callers must have
 * established the tenant first.
 */
#include "tickets/ticket_store.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::tickets {

namespace {

using store::Statement;

// read_ticket takes these columns by position, so a change in their order or number has to be made
// in both places. A ticket without a conversation stores NULL and reads back as "".
constexpr std::string_view ticket_select =
    "SELECT id, title, content, customer_name, customer_phone, priority, status, assignee_id, sla_due_at,"
    " COALESCE(session_id, ''), created_at FROM tickets ";

// NULL means nobody: never set, or cleared when the user was deleted.
std::optional<UserId> user_of(const Statement& row, int column) {
    const auto id = row.column_optional_int(column);
    return id ? std::optional(UserId{*id}) : std::nullopt;
}

Ticket read_ticket(const Statement& row) {
    Ticket ticket;
    ticket.id = row.column_int(0);
    ticket.title = row.column_text(1);
    ticket.content = row.column_text(2);
    ticket.customer_name = row.column_text(3);
    ticket.customer_phone = row.column_text(4);
    // The table's CHECK constraints admit only the codes these know.
    ticket.priority = priority_from_string(row.column_text(5)).value();
    ticket.status = status_from_string(row.column_text(6)).value();
    ticket.assignee = user_of(row, 7);
    ticket.sla_due_at = row.column_optional_int(8);
    ticket.session_id = row.column_text(9);
    ticket.created_at = row.column_int(10);
    return ticket;
}

std::vector<Ticket> read_tickets(Statement& select) {
    std::vector<Ticket> tickets;
    while (select.step()) {
        tickets.push_back(read_ticket(select));
    }
    return tickets;
}

// The code to filter by, "" for any (a text, never NULL, for the `?n = ''` tests).
std::string_view code_or_any(const auto& value) {
    return value ? to_string(*value) : "";
}

} // namespace

// The backslash is escaped too, since it is the escape character itself. The text 50%_a becomes
// %50\%\_a%, which finds exactly those characters anywhere; an empty text becomes %%, which
// matches everything.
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

std::vector<Ticket> list_tickets(Database& db, TenantId tenant, const TicketQuery& query, int limit) {
    // SQLite's LIKE ignores the case of ASCII letters; PostgreSQL's ILIKE does.
    const std::string contains =
        std::string(db.dialect() == store::Dialect::postgresql ? " ILIKE" : " LIKE") + " ?5 ESCAPE '\\'";
    // Numbered parameters let one value serve several places: ?5 is the pattern for all four
    // columns. Each filter is switched off by an empty string, so the statement stays the same
    // whichever filters are set. The parentheses around the OR groups keep the tenant condition
    // binding for every row.
    Statement select{db,
                     std::string(ticket_select) +
                         "WHERE tenant_id = ?1 AND (?2 = '' OR status = ?2) AND (?3 = '' OR priority = ?3)"
                         " AND (?4 = '' OR title" +
                         contains + " OR content" + contains + " OR customer_name" + contains +
                         " OR customer_phone" + contains + ") ORDER BY id DESC LIMIT ?6"};
    select.bind(1, tenant.value)
        .bind(2, code_or_any(query.status))
        .bind(3, code_or_any(query.priority))
        .bind(4, query.text)
        .bind(5, contains_pattern(query.text))
        .bind(6, limit);
    return read_tickets(select);
}

// A ticket of another tenant gives nullopt, just like an id that does not exist.
std::optional<Ticket> find_ticket(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, std::string(ticket_select) + "WHERE id = ? AND tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    return select.step() ? std::optional(read_ticket(select)) : std::nullopt;
}

std::vector<Ticket> tickets_of(Database& db, TenantId tenant, const std::vector<std::string>& session_ids,
                               std::string_view phone, int limit) {
    // The `?2 <> ''` test matters because tickets without a phone store '': an empty phone would
    // otherwise match all of those. A ticket that matches by both phone and conversation is still
    // returned once.
    Statement select{db, std::string(ticket_select) +
                             "WHERE tenant_id = ?1 AND ((?2 <> '' AND customer_phone = ?2)"
                             "   OR session_id IN (" +
                             store::json_texts(db, "?3") +
                             "))"
                             " ORDER BY id DESC LIMIT ?4"};
    // The ids travel as one JSON text, so the SQL does not grow with their number. An empty list
    // is sent as [] and matches no conversation.
    select.bind(1, tenant.value).bind(2, phone).bind(3, nlohmann::json(session_ids).dump()).bind(4, limit);
    return read_tickets(select);
}

std::int64_t insert_ticket(Database& db, TenantId tenant, const TicketForm& form, std::int64_t sla_due_at,
                           std::int64_t now) {
    Statement insert{db, "INSERT INTO tickets (tenant_id, title, content, customer_name, customer_phone,"
                         " priority, session_id, sla_due_at, created_at, updated_at)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    // An empty session id is stored as NULL, because the column references chat_sessions and ''
    // would have to name an existing conversation. Creation and update time start out equal.
    insert.bind(1, tenant.value)
        .bind(2, form.title)
        .bind(3, form.content)
        .bind(4, form.customer_name)
        .bind(5, form.customer_phone)
        .bind(6, to_string(form.priority))
        .bind(7, form.session_id.empty() ? std::nullopt : std::optional<std::string_view>(form.session_id))
        .bind(8, sla_due_at)
        .bind(9, now)
        .bind(10, now);
    return insert.returned_id();
}

// COALESCE keeps the stored value where the change gives none, so this function can replace an
// assignee or a deadline but not clear one.
void change_ticket(Database& db, std::int64_t id, const StatusChange& change, std::int64_t now) {
    Statement update{db, "UPDATE tickets SET status = ?1,"
                         " assignee_id = COALESCE(?2, assignee_id), sla_due_at = COALESCE(?3, sla_due_at),"
                         " updated_at = ?4 WHERE id = ?5"};
    // Left empty, this binds as NULL, which is what COALESCE needs to fall back on the stored
    // assignee.
    std::optional<std::int64_t> assignee;
    if (change.assignee) {
        assignee = change.assignee->value;
    }
    update.bind(1, to_string(change.status))
        .bind(2, assignee)
        .bind(3, change.sla_due_at)
        .bind(4, now)
        .bind(5, id);
    update.run();
}

void insert_ticket_log(Database& db, std::int64_t ticket_id, std::string_view action, UserId operator_id,
                       std::string_view note, std::int64_t now) {
    Statement insert{db, "INSERT INTO ticket_logs (ticket_id, action, operator_id, note, created_at)"
                         " VALUES (?, ?, ?, ?, ?)"};
    insert.bind(1, ticket_id).bind(2, action).bind(3, operator_id.value).bind(4, note).bind(5, now);
    insert.run();
}

// Times are whole seconds, so entries written within the same second are put in order by their id.
std::vector<TicketLog> ticket_logs(Database& db, std::int64_t ticket_id) {
    Statement select{db, "SELECT id, action, operator_id, created_at, note FROM ticket_logs"
                         " WHERE ticket_id = ? ORDER BY created_at, id"};
    select.bind(1, ticket_id);
    std::vector<TicketLog> logs;
    while (select.step()) {
        TicketLog log;
        log.id = select.column_int(0);
        log.action = select.column_text(1);
        log.operator_id = user_of(select, 2);
        log.created_at = select.column_int(3);
        log.note = select.column_text(4);
        logs.push_back(std::move(log));
    }
    return logs;
}

} // namespace corvana::server::tickets
