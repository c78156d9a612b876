// The conversations at an agent's desk: the agent's list, a conversation's history (reading it
// marks it read), what to know when taking one, and the visitor's profile. Every call is scoped to
// the caller's tenant: a conversation of another tenant is unknown (Failure::not_found). Methods
// block on the database: call them from a worker thread.
#pragma once

#include "auth/caller.hpp"
#include "chat/engine.hpp"
#include "clock.hpp"
#include "desk/desk_options.hpp"
#include "desk/records.hpp"
#include "store/store.hpp"
#include "tickets/ticket_service.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

class ConversationService {
  public:
    // `engine` hears that the agent has read a conversation, to tell the visitor; `tickets` answers
    // the visitor's tickets.
    ConversationService(store::Store& store, chat::ConversationEngine& engine,
                        tickets::TicketService& tickets, Clock clock, const DeskOptions& options);

    // The queue, the conversations the agent serves (an administrator: all that are served) and the
    // agent's latest closed ones, with the tag of that list.
    ConversationList list(const auth::Caller& agent);
    // The tag that list() would give now, found without building the list: another tag means
    // another list (of another agent, role, tenant or moment), the same tag the same list.
    std::string list_tag(const auth::Caller& agent);
    // The conversation and its messages. The serving agent (or anyone, while it is queued) has now
    // read it.
    ConversationHistory history(const auth::Caller& agent, std::string_view session_id);
    // What the history marks, without the history: for a desk that shows each new message from the
    // live channel.
    void mark_read(const auth::Caller& agent, std::string_view session_id);
    // Why it was handed over, what the visitor said last, and the summary the previous agent left on
    // this visitor's last conversation.
    Handover handover(const auth::Caller& agent, std::string_view session_id);
    // The visitor's other conversations and their tickets.
    CustomerProfile customer_profile(const auth::Caller& agent, std::string_view session_id);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }
    std::string list_tag(store::Database& db, const auth::Caller& agent, std::int64_t now) const;

    store::Store& store_;
    chat::ConversationEngine& engine_;
    tickets::TicketService& tickets_;
    Clock clock_;
    int closed_sessions_;
    int history_messages_;
};

} // namespace corvana::server::desk
