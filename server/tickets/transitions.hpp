// The rules of a ticket's life, free of storage: its statuses and priorities, which status may
// follow which (and what the move is called in the ticket's log), and how long each priority
// allows before the ticket is overdue.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace corvana::server::tickets {

enum class TicketStatus { open, processing, resolved, closed };
enum class Priority { low, normal, high, urgent };

inline constexpr std::array all_statuses{TicketStatus::open, TicketStatus::processing, TicketStatus::resolved,
                                         TicketStatus::closed};

std::string_view to_string(TicketStatus status);
std::optional<TicketStatus> status_from_string(std::string_view text);
// The Chinese name shown to users ("待处理" ...).
std::string_view label(TicketStatus status);

std::string_view to_string(Priority priority);
std::optional<Priority> priority_from_string(std::string_view text);

// The log action of moving a ticket from one status to another ("assign", "resolve", "close",
// "reopen"; "update" for staying, which records a note only), or nullopt when the move is refused.
std::optional<std::string_view> transition_action(TicketStatus from, TicketStatus to);

// The time a ticket of this priority has from its creation (or reopening) until it is overdue.
std::chrono::seconds sla_allowance(Priority priority);

// Whether the ticket still waits on the service desk, so its deadline still counts.
bool is_pending(TicketStatus status);

} // namespace corvana::server::tickets
