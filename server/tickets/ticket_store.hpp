// The SQL of tickets and their logs. Each function runs inside the caller's hold on the store
// (Store::read / Store::write); none of them locks or opens a transaction itself.
#pragma once

#include "auth/caller.hpp"
#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::tickets {

using auth::TenantId;
using auth::UserId;
using store::Database;

struct TicketRecord {
    std::int64_t id = 0;
    std::string title;
    std::string content;
    std::string customer_name;
    std::string customer_phone;
    std::string priority;
    std::string status;
    std::string assignee_name; // "" when nobody is assigned
    std::optional<std::int64_t> sla_due_at;
    std::string session_id; // "" when the ticket has no conversation
    std::int64_t created_at = 0;
};

struct TicketFilter {
    std::string text;     // a substring of title, content, customer name or phone; "" for any
    std::string status;   // "" for any
    std::string priority; // "" for any
    int limit = 500;
};

// Latest first.
std::vector<TicketRecord> list_tickets(Database& db, TenantId tenant, const TicketFilter& filter);
std::optional<TicketRecord> find_ticket(Database& db, TenantId tenant, std::int64_t id);

struct NewTicket {
    std::string title;
    std::string content;
    std::string customer_name;
    std::string customer_phone;
    std::string priority;
    std::optional<std::string> session_id;
    std::int64_t sla_due_at = 0;
};
std::int64_t insert_ticket(Database& db, TenantId tenant, const NewTicket& ticket, std::int64_t now);

struct StatusChange {
    std::string status;
    std::optional<UserId> assignee;         // set when given, kept otherwise
    std::optional<std::int64_t> sla_due_at; // set when given, kept otherwise
};
void change_ticket(Database& db, std::int64_t id, const StatusChange& change, std::int64_t now);

struct TicketLog {
    std::int64_t id = 0;
    std::string action;
    std::string operator_name;
    std::int64_t created_at = 0;
    std::string note;
};
void insert_ticket_log(Database& db, std::int64_t ticket_id, std::string_view action, UserId operator_id,
                       std::string_view note, std::int64_t now);
// In the order they were written.
std::vector<TicketLog> ticket_logs(Database& db, std::int64_t ticket_id);

// Who the visitor of a tenant's conversation said they are; nullopt when the tenant has no such
// conversation.
struct SessionCustomer {
    std::string name;
    std::string phone;
};
std::optional<SessionCustomer> session_customer(Database& db, TenantId tenant, std::string_view session_id);

// `text` for a LIKE ... ESCAPE '\' pattern that finds it anywhere, its `%` and `_` taken literally.
std::string contains_pattern(std::string_view text);

} // namespace corvana::server::tickets
