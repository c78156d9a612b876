// Tickets: listing, creating, following and closing them. The service owns the transactions, the
// rules (the form, which status may follow which, who takes a ticket, the deadline per priority,
// the customer of a linked conversation) and the clock; it answers with records and refuses with
// DomainError.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "store/store.hpp"
#include "tickets/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::tickets {

// The refusal for a ticket that the caller's tenant does not have.
inline constexpr const char* unknown_ticket = "工单不存在";

class TicketService {
  public:
    TicketService(store::Store& store, Clock clock);

    // The caller's tenant's tickets that match, latest first (at most 500).
    std::vector<Ticket> list(const auth::Caller& caller, TicketQuery query);
    // Failure::not_found (unknown_ticket) for a ticket the tenant does not have.
    TicketDetail find(const auth::Caller& caller, std::int64_t id);

    // Opens a ticket due by its priority's deadline; its id. Texts are taken without the blanks
    // around them. With a conversation of the tenant, the customer's name and phone that the form
    // leaves empty come from it. Failure::invalid for a blank or too long text or an unknown
    // conversation.
    std::int64_t create(const auth::Caller& caller, TicketForm form);

    // Moves a ticket to `to` with a note, logged as the caller's step. Taking it (to processing)
    // makes the caller its assignee; reopening it starts its deadline again. Failure::invalid for a
    // too long note, Failure::not_found for an unknown ticket, Failure::conflict for a move the
    // ticket's status does not allow.
    void move(const auth::Caller& caller, std::int64_t id, TicketStatus to, std::string note);

    // The tenant's tickets of these conversations or of this phone number ("" for none), latest
    // first: what a customer's profile shows.
    std::vector<Ticket> of_customer(const auth::Caller& caller, const std::vector<std::string>& session_ids,
                                    std::string_view phone, int limit);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
};

} // namespace corvana::server::tickets
