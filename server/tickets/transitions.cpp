/*
 * Holds the fixed tables behind statuses, priorities and status moves, and answers every question
 * by looking into them. Codes are what the database and the API exchange, labels are for messages
 * shown to people. Values are turned into codes by position and codes into values by search, with
 * nullopt for an unknown code.
 */
#include "tickets/transitions.hpp"

namespace corvana::server::tickets {

namespace {

struct StatusName {
    TicketStatus status;
    std::string_view code;
    std::string_view label;
};

// name_of uses the enum's numeric value as the index, so the rows must stand in the order of the
// enumerators. The same holds for priority_rules and rule_of.
constexpr std::array status_names{
    StatusName{TicketStatus::open, "open", "待处理"},
    StatusName{TicketStatus::processing, "processing", "处理中"},
    StatusName{TicketStatus::resolved, "resolved", "已解决"},
    StatusName{TicketStatus::closed, "closed", "已关闭"},
};

struct PriorityRule {
    Priority priority;
    std::string_view code;
    std::chrono::hours allowance;
};

constexpr std::array priority_rules{
    PriorityRule{Priority::low, "low", std::chrono::hours(72)},
    PriorityRule{Priority::normal, "normal", std::chrono::hours(24)},
    PriorityRule{Priority::high, "high", std::chrono::hours(8)},
    PriorityRule{Priority::urgent, "urgent", std::chrono::hours(4)},
};

struct Move {
    TicketStatus from;
    TicketStatus to;
    std::string_view action;
};

// A move between different statuses that is not listed is refused. A closed ticket, for example,
// cannot go straight to processing; it has to be reopened first.
constexpr std::array moves{
    Move{TicketStatus::open, TicketStatus::processing, "assign"},
    Move{TicketStatus::open, TicketStatus::resolved, "resolve"},
    Move{TicketStatus::open, TicketStatus::closed, "close"},
    Move{TicketStatus::processing, TicketStatus::resolved, "resolve"},
    Move{TicketStatus::processing, TicketStatus::closed, "close"},
    Move{TicketStatus::resolved, TicketStatus::closed, "close"},
    Move{TicketStatus::resolved, TicketStatus::open, "reopen"},
    Move{TicketStatus::closed, TicketStatus::open, "reopen"},
};

// at() throws for a value beyond the table instead of reading past its end.
const StatusName& name_of(TicketStatus status) {
    return status_names.at(static_cast<std::size_t>(status));
}

const PriorityRule& rule_of(Priority priority) {
    return priority_rules.at(static_cast<std::size_t>(priority));
}

} // namespace

std::string_view to_string(TicketStatus status) {
    return name_of(status).code;
}

std::optional<TicketStatus> status_from_string(std::string_view text) {
    for (const auto& name : status_names) {
        if (name.code == text) {
            return name.status;
        }
    }
    return std::nullopt;
}

std::string_view label(TicketStatus status) {
    return name_of(status).label;
}

std::string_view to_string(Priority priority) {
    return rule_of(priority).code;
}

std::optional<Priority> priority_from_string(std::string_view text) {
    for (const auto& rule : priority_rules) {
        if (rule.code == text) {
            return rule.priority;
        }
    }
    return std::nullopt;
}

// Staying in the same status is allowed for every status, closed included, and is answered before
// the table is searched.
std::optional<std::string_view> transition_action(TicketStatus from, TicketStatus to) {
    if (from == to) {
        return "update";
    }
    for (const auto& move : moves) {
        if (move.from == from && move.to == to) {
            return move.action;
        }
    }
    return std::nullopt;
}

// The hours convert to seconds on return: high gives 8 × 3600 = 28800.
std::chrono::seconds sla_allowance(Priority priority) {
    return rule_of(priority).allowance;
}

// Decides whether a passed deadline still counts.
bool is_pending(TicketStatus status) {
    return status == TicketStatus::open || status == TicketStatus::processing;
}

} // namespace corvana::server::tickets
