// The part of chat's store that answers the agents' desk: the conversations an agent's list shows,
// the queue, how many conversations each agent serves, a visitor's other conversations and why a
// conversation was last handed over. Like the rest of the store, each function runs inside the
// caller's hold on the store.
#pragma once

#include "chat/records.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

using store::Database;

// The tenant's queue plus the conversations this agent serves or served (the latest `closed_limit`
// closed ones); with `all_served`, every conversation the tenant's agents serve. Queued first
// (longest waiting first), then served (latest activity first), then closed (latest first). Of each
// session only what the list shows is read: its id, status, agent, rating, creation and queue times,
// whether the phone was verified, and of the visitor's track the name, phone, language and source.
std::vector<ListedConversation> agent_conversations(Database& db, TenantId tenant, UserId agent,
                                                    bool all_served, int closed_limit);
// One of the tenant's conversations as the list shows it.
std::optional<ListedConversation> listed_conversation(Database& db, TenantId tenant,
                                                      std::string_view session_id);

// Whether the tenant's agent lists may have changed, read without building them: the revision that
// every write to the tenant's conversations, their messages and their hand-overs makes grow, and
// whether a conversation waits (its waiting time, which the lists show, then changes by the second).
struct ListRevision {
    std::int64_t revision = 0;
    bool waiting = false;
};
ListRevision conversation_list_revision(Database& db, TenantId tenant);

// The tenant's conversations waiting for a human.
std::vector<QueuedConversation> queued_conversations(Database& db, TenantId tenant);

// How many conversations each agent of the tenant serves now, by user id.
std::map<std::int64_t, std::int64_t> served_counts(Database& db, TenantId tenant);

// The visitor's other conversations: the same browser or the same phone number, latest first.
std::vector<EarlierSession> earlier_sessions(Database& db, const SessionRecord& session, int limit);

// The reason people read for the conversation's latest hand-over; "" when it had none.
std::string latest_transfer_reason(Database& db, std::string_view session_id);

} // namespace corvana::server::chat
