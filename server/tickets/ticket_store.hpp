// The SQL of tickets and their logs: the only code that touches the tickets and ticket_logs
// tables. Each function runs inside the caller's hold on the store (Store::read / Store::write);
// none of them locks, opens a transaction or decides a rule. Records come back with the ids of the
// people involved; their names are the accounts' to give.
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"
#include "tickets/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::tickets {

using auth::TenantId;
using auth::UserId;
using store::Database;

// Latest first, at most `limit`.
std::vector<Ticket> list_tickets(Database& db, TenantId tenant, const TicketQuery& query, int limit);
std::optional<Ticket> find_ticket(Database& db, TenantId tenant, std::int64_t id);
// The tickets of these conversations or of this phone number ("" for none), latest first.
std::vector<Ticket> tickets_of(Database& db, TenantId tenant, const std::vector<std::string>& session_ids,
                               std::string_view phone, int limit);

std::int64_t insert_ticket(Database& db, TenantId tenant, const TicketForm& form, std::int64_t sla_due_at,
                           std::int64_t now);

struct StatusChange {
    TicketStatus status = TicketStatus::open;
    std::optional<UserId> assignee;         // set when given, kept otherwise
    std::optional<std::int64_t> sla_due_at; // set when given, kept otherwise
};
void change_ticket(Database& db, std::int64_t id, const StatusChange& change, std::int64_t now);

void insert_ticket_log(Database& db, std::int64_t ticket_id, std::string_view action, UserId operator_id,
                       std::string_view note, std::int64_t now);
// In the order they were written.
std::vector<TicketLog> ticket_logs(Database& db, std::int64_t ticket_id);

// `text` for a LIKE ... ESCAPE '\' pattern that finds it anywhere, its `%` and `_` taken literally.
std::string contains_pattern(std::string_view text);

} // namespace corvana::server::tickets
