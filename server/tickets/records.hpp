// The records of tickets: customer problems followed up after (or without) a conversation, with a
// log of every step.
#pragma once

#include "auth/caller.hpp"
#include "tickets/transitions.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::server::tickets {

// What an administrator writes of a new ticket.
struct TicketForm {
    std::string title;
    std::string content;
    std::string customer_name;  // "" with a conversation: the visitor's name
    std::string customer_phone; // "" with a conversation: the visitor's phone
    Priority priority = Priority::normal;
    std::string session_id; // the conversation it follows up; "" for none
};

struct Ticket {
    std::int64_t id = 0;
    std::string title;
    std::string content;
    std::string customer_name;
    std::string customer_phone;
    Priority priority = Priority::normal;
    TicketStatus status = TicketStatus::open;
    std::optional<auth::UserId> assignee;
    std::string assignee_name; // "" when nobody is assigned
    std::optional<std::int64_t> sla_due_at;
    bool sla_overdue = false; // past its deadline while still pending, as of the service's clock
    std::string session_id;   // "" when the ticket has no conversation
    std::int64_t created_at = 0;
};

// One step in a ticket's life: "create", "assign", "resolve", "close", "reopen" or "update".
struct TicketLog {
    std::int64_t id = 0;
    std::string action;
    std::optional<auth::UserId> operator_id;
    std::string operator_name;
    std::int64_t created_at = 0;
    std::string note;
};

struct TicketDetail {
    Ticket ticket;
    std::vector<TicketLog> logs; // in the order they were written
};

// Which tickets a list shows.
struct TicketQuery {
    std::string text; // a substring of title, content, customer name or phone; "" for any
    std::optional<TicketStatus> status;
    std::optional<Priority> priority;
};

} // namespace corvana::server::tickets
