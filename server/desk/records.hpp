// The records of the agents' desk: what its services answer with.
#pragma once

#include "auth/caller.hpp"
#include "chat/records.hpp"
#include "tickets/records.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvana::server::desk {

using auth::TenantId;
using auth::UserId;

// What an agent has set at the desk.
struct Presence {
    std::string status = "online";
    std::vector<std::string> skills;
};

// An agent or administrator of the tenant, with the status they set.
struct Member {
    UserId user;
    std::string nickname; // the nickname, else the username
    std::string status;
};

// An agent's own status, and how many conversations they serve now.
struct AgentStatus {
    std::string status;
    std::int64_t active_sessions = 0;
};

// A member of the team as an administrator sees them: offline unless their desk is connected.
struct TeamMember {
    UserId user;
    std::string nickname;
    std::string status;
    std::int64_t active_sessions = 0;
};

// The queue: how many conversations wait, by channel code.
struct QueueFigures {
    std::size_t total = 0;
    std::map<std::string, int> by_source;
};

// Whether visitors wait too long for the agents who are free.
struct ServiceLevel {
    std::size_t waiting_sessions = 0;
    std::int64_t online_agents = 0; // online and connected
    std::int64_t active_sessions = 0;
    double average_wait_seconds = 0;
    bool alert = false; // someone waits and nobody is free, or the average wait is too long
};

// A conversation in the agent's list.
struct ConversationItem {
    chat::ListedConversation listed;
    std::string customer_name;     // the visitor's name, else "访客 " and the start of the session id
    std::string channel;           // the channel code of the conversation's source
    std::int64_t wait_seconds = 0; // how long it has been queued; 0 unless it waits
};

// The agent's list and its tag (an HTTP entity tag, quotes included): the same tag, the same list.
struct ConversationList {
    std::vector<ConversationItem> items;
    std::string tag;
};

struct ConversationHistory {
    ConversationItem conversation;
    std::vector<chat::MessageRecord> messages; // oldest first
};

// What an agent should know when taking a conversation.
struct Handover {
    std::string summary;        // one line each: the hand-over's reason, the visitor's last words, the
                                // summary of the visitor's last closed conversation
    std::string previous_agent; // who served that conversation
};

// The visitor's other conversations and the tickets of them all.
struct CustomerProfile {
    std::vector<chat::EarlierSession> sessions;
    std::vector<tickets::Ticket> tickets; // latest first
};

} // namespace corvana::server::desk
