// The SQL of the agents' desk. Each function runs inside the caller's hold on the store
// (Store::read / Store::write); none of them locks or opens a transaction itself.
#pragma once

#include "chat/records.hpp"
#include "desk/queue_choice.hpp"
#include "store/sqlite.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

using auth::TenantId;
using auth::UserId;
using store::Database;

// A conversation as the desk's list shows it.
struct DeskSession {
    chat::SessionRecord session;
    std::string last_message;
    std::int64_t unread = 0;
    bool transferred = false;
};

// The tenant's queue plus the conversations this agent serves or served (the latest `closed_limit`
// closed ones); administrators also see every conversation the tenant's agents serve. Queued first
// (longest waiting first), then served (latest activity first), then closed (latest first).
std::vector<DeskSession> desk_sessions(Database& db, TenantId tenant, UserId agent, bool all_active,
                                       int closed_limit);
std::optional<DeskSession> desk_session(Database& db, TenantId tenant, std::string_view session_id);

// The agent has read the conversation up to its latest message.
void mark_read(Database& db, std::string_view session_id);

std::vector<QueuedConversation> queued_conversations(Database& db, TenantId tenant);

struct Presence {
    std::string status = "online";
    std::vector<std::string> skills;
};
Presence find_presence(Database& db, UserId user);
void put_status(Database& db, UserId user, std::string_view status, std::int64_t now);
void put_skills(Database& db, UserId user, const std::vector<std::string>& skills, std::int64_t now);

// Conversations each agent of the tenant serves now.
std::map<std::int64_t, std::int64_t> active_counts(Database& db, TenantId tenant);

struct Member {
    UserId user;
    std::string nickname;
    std::string status;
};
// The tenant's agents and administrators, by id.
std::vector<Member> members(Database& db, TenantId tenant);

struct QuickReplyText {
    std::int64_t id = 0;
    std::string category;
    std::string title;
    std::string content;
};
// The enabled quick replies, in the tenant's order.
std::vector<QuickReplyText> active_quick_replies(Database& db, TenantId tenant);
// Counts one use of an enabled reply; its text, or nullopt when there is none such.
std::optional<std::string> use_quick_reply(Database& db, TenantId tenant, std::int64_t id);

// The visitor's other conversations: the same browser or the same phone number, latest first.
struct PastSession {
    std::string session_id;
    std::string summary;
    std::string status;
    std::int64_t created_at = 0;
    std::string agent_name; // who closed it, if an agent did
};
std::vector<PastSession> past_sessions(Database& db, const chat::SessionRecord& session, int limit);

struct TicketLine {
    std::int64_t id = 0;
    std::string title;
    std::string priority;
    std::string status;
    std::int64_t created_at = 0;
};
// The tickets of these conversations or of this phone number, latest first.
std::vector<TicketLine> tickets_of(Database& db, TenantId tenant, const std::vector<std::string>& session_ids,
                                   std::string_view phone, int limit);

// What triggered the conversation's latest hand-over ("" when it had none).
std::string latest_transfer_detail(Database& db, std::string_view session_id);

struct TranslationSetting {
    bool enabled = false;
    std::string lang = "en";
};
std::optional<TranslationSetting> find_translation(Database& db, TenantId tenant,
                                                   std::string_view session_id);
void put_translation(Database& db, std::string_view session_id, const TranslationSetting& setting);

} // namespace corvana::server::desk
