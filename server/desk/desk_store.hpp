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
    std::string title;
    std::string content;
};
std::vector<QuickReplyText> active_quick_replies(Database& db, TenantId tenant);

struct TranslationSetting {
    bool enabled = false;
    std::string lang = "en";
};
std::optional<TranslationSetting> find_translation(Database& db, TenantId tenant,
                                                   std::string_view session_id);
void put_translation(Database& db, std::string_view session_id, const TranslationSetting& setting);

} // namespace corvana::server::desk
