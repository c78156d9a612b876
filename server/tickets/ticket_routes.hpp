// Tickets under /api/tickets: customer problems followed up after (or without) a conversation.
// GET lists them (q, status, priority filters), POST creates one, GET /{id} shows one with its
// log, PUT /{id} moves it to another status with a note. The tenant's staff read them; only its
// administrators create and move them.
#pragma once

#include "auth/guarded_router.hpp"
#include "tickets/ticket_service.hpp"

namespace corvana::server::tickets {

void add_ticket_routes(auth::GuardedRouter& routes, TicketService& tickets);

} // namespace corvana::server::tickets
