#include "desk/desk_store.hpp"

#include "chat/chat_store.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::desk {

namespace {

using nlohmann::json;
using store::Statement;

// A session row followed by its latest message (text, media type, file name), its unread count and
// whether it was ever handed over.
std::string desk_select() {
    return "SELECT " + chat::session_columns("s.") +
           ", last.content, last.media_type, last.file_name,"
           " (SELECT COUNT(*) FROM chat_messages m"
           "    WHERE m.session_id = s.id AND m.sender = 'customer' AND m.id > s.agent_read_id),"
           " EXISTS (SELECT 1 FROM transfer_logs t WHERE t.session_id = s.id)"
           " FROM chat_sessions s"
           " LEFT JOIN chat_messages last ON last.id ="
           "   (SELECT MAX(m.id) FROM chat_messages m WHERE m.session_id = s.id) ";
}

constexpr int session_column_count = 24;

DeskSession read_desk_session(const Statement& row) {
    DeskSession desk;
    desk.session = chat::read_session(row);
    if (!row.column_is_null(session_column_count)) {
        chat::MessageContent last;
        last.content = row.column_text(session_column_count);
        last.media_type = row.column_text(session_column_count + 1);
        last.file_name = row.column_text(session_column_count + 2);
        desk.last_message = chat::preview_text(last);
    }
    desk.unread = row.column_int(session_column_count + 3);
    desk.transferred = row.column_int(session_column_count + 4) != 0;
    return desk;
}

std::vector<DeskSession> all_rows(Statement& select) {
    std::vector<DeskSession> rows;
    while (select.step()) {
        rows.push_back(read_desk_session(select));
    }
    return rows;
}

std::vector<std::string> skills_of(std::string_view stored) {
    std::vector<std::string> skills;
    const auto list = json::parse(stored, nullptr, false);
    if (list.is_array()) {
        for (const auto& item : list) {
            if (item.is_string()) {
                skills.push_back(item.get<std::string>());
            }
        }
    }
    return skills;
}

} // namespace

std::vector<DeskSession> desk_sessions(Database& db, TenantId tenant, UserId agent, bool all_active,
                                       int closed_limit) {
    Statement queued{db, desk_select() + "WHERE s.tenant_id = ? AND s.status = 'waiting'"
                                         " ORDER BY s.queued_at, s.id"};
    queued.bind(1, tenant.value);
    auto sessions = all_rows(queued);

    Statement served{db, desk_select() + "WHERE s.tenant_id = ? AND s.status = 'active'"
                                         " AND (? OR s.agent_id = ?) ORDER BY s.updated_at DESC, s.id"};
    served.bind(1, tenant.value).bind(2, all_active ? 1 : 0).bind(3, agent.value);
    for (auto& row : all_rows(served)) {
        sessions.push_back(std::move(row));
    }

    Statement closed{db, desk_select() + "WHERE s.tenant_id = ? AND s.status = 'closed' AND s.agent_id = ?"
                                         " ORDER BY s.closed_at DESC, s.id LIMIT ?"};
    closed.bind(1, tenant.value).bind(2, agent.value).bind(3, closed_limit);
    for (auto& row : all_rows(closed)) {
        sessions.push_back(std::move(row));
    }
    return sessions;
}

std::optional<DeskSession> desk_session(Database& db, TenantId tenant, std::string_view session_id) {
    Statement select{db, desk_select() + "WHERE s.id = ? AND s.tenant_id = ?"};
    select.bind(1, session_id).bind(2, tenant.value);
    return select.step() ? std::optional(read_desk_session(select)) : std::nullopt;
}

void mark_read(Database& db, std::string_view session_id) {
    Statement update{db, "UPDATE chat_sessions SET agent_read_id ="
                         " (SELECT COALESCE(MAX(id), 0) FROM chat_messages WHERE session_id = ?1)"
                         " WHERE id = ?1"};
    update.bind(1, session_id);
    update.run();
}

std::vector<QueuedConversation> queued_conversations(Database& db, TenantId tenant) {
    Statement select{db, "SELECT s.id, s.source, COALESCE(s.queued_at, s.updated_at),"
                         " COALESCE((SELECT t.trigger_type FROM transfer_logs t WHERE t.session_id = s.id"
                         "           ORDER BY t.id DESC LIMIT 1), ''),"
                         " COALESCE((SELECT group_concat(content, ' ') FROM"
                         "           (SELECT m.content FROM chat_messages m WHERE m.session_id = s.id"
                         "            AND m.sender = 'customer' ORDER BY m.id DESC LIMIT 20)), '')"
                         " FROM chat_sessions s WHERE s.tenant_id = ? AND s.status = 'waiting'"};
    select.bind(1, tenant.value);
    std::vector<QueuedConversation> queue;
    while (select.step()) {
        queue.push_back({select.column_text(0), select.column_text(1), select.column_text(3),
                         select.column_text(4), select.column_int(2)});
    }
    return queue;
}

Presence find_presence(Database& db, UserId user) {
    Statement select{db, "SELECT status, skills FROM agent_presence WHERE user_id = ?"};
    select.bind(1, user.value);
    if (!select.step()) {
        return {};
    }
    return {select.column_text(0), skills_of(select.column_text(1))};
}

void put_status(Database& db, UserId user, std::string_view status, std::int64_t now) {
    Statement upsert{db, "INSERT INTO agent_presence (user_id, status, updated_at) VALUES (?1, ?2, ?3)"
                         " ON CONFLICT (user_id) DO UPDATE SET status = ?2, updated_at = ?3"};
    upsert.bind(1, user.value).bind(2, status).bind(3, now);
    upsert.run();
}

void put_skills(Database& db, UserId user, const std::vector<std::string>& skills, std::int64_t now) {
    Statement upsert{db, "INSERT INTO agent_presence (user_id, skills, updated_at) VALUES (?1, ?2, ?3)"
                         " ON CONFLICT (user_id) DO UPDATE SET skills = ?2, updated_at = ?3"};
    upsert.bind(1, user.value).bind(2, json(skills).dump()).bind(3, now);
    upsert.run();
}

std::map<std::int64_t, std::int64_t> active_counts(Database& db, TenantId tenant) {
    Statement select{db,
                     "SELECT agent_id, COUNT(*) FROM chat_sessions"
                     " WHERE tenant_id = ? AND status = 'active' AND agent_id IS NOT NULL GROUP BY agent_id"};
    select.bind(1, tenant.value);
    std::map<std::int64_t, std::int64_t> counts;
    while (select.step()) {
        counts[select.column_int(0)] = select.column_int(1);
    }
    return counts;
}

std::vector<Member> members(Database& db, TenantId tenant) {
    Statement select{db, "SELECT u.id, CASE WHEN u.nickname = '' THEN u.username ELSE u.nickname END,"
                         " COALESCE(p.status, 'online') FROM users u"
                         " LEFT JOIN agent_presence p ON p.user_id = u.id"
                         " WHERE u.tenant_id = ? AND u.role IN ('agent', 'admin') ORDER BY u.id"};
    select.bind(1, tenant.value);
    std::vector<Member> found;
    while (select.step()) {
        found.push_back({UserId{select.column_int(0)}, select.column_text(1), select.column_text(2)});
    }
    return found;
}

std::vector<QuickReplyText> active_quick_replies(Database& db, TenantId tenant) {
    Statement select{
        db, "SELECT id, category, title, content FROM quick_replies WHERE tenant_id = ? AND active = 1"
            " ORDER BY sort, id"};
    select.bind(1, tenant.value);
    std::vector<QuickReplyText> replies;
    while (select.step()) {
        replies.push_back(
            {select.column_int(0), select.column_text(1), select.column_text(2), select.column_text(3)});
    }
    return replies;
}

std::optional<std::string> use_quick_reply(Database& db, TenantId tenant, std::int64_t id) {
    Statement update{db, "UPDATE quick_replies SET usage_count = usage_count + 1"
                         " WHERE id = ? AND tenant_id = ? AND active = 1 RETURNING content"};
    update.bind(1, id).bind(2, tenant.value);
    return update.step() ? std::optional(update.column_text(0)) : std::nullopt;
}

std::vector<PastSession> past_sessions(Database& db, const chat::SessionRecord& session, int limit) {
    Statement select{db, "SELECT s.id, s.summary, s.status, s.created_at,"
                         " COALESCE(NULLIF(u.nickname, ''), u.username, '')"
                         " FROM chat_sessions s LEFT JOIN users u ON u.id = s.agent_id"
                         " WHERE s.tenant_id = ?1 AND s.id <> ?2"
                         " AND (s.client_id = ?3 OR (?4 <> '' AND s.customer_phone = ?4))"
                         " ORDER BY s.created_at DESC, s.id LIMIT ?5"};
    select.bind(1, session.tenant_id.value)
        .bind(2, session.id)
        .bind(3, session.client_id)
        .bind(4, session.track.customer_phone)
        .bind(5, limit);
    std::vector<PastSession> sessions;
    while (select.step()) {
        sessions.push_back({select.column_text(0), select.column_text(1), select.column_text(2),
                            select.column_int(3), select.column_text(4)});
    }
    return sessions;
}

std::vector<TicketLine> tickets_of(Database& db, TenantId tenant, const std::vector<std::string>& session_ids,
                                   std::string_view phone, int limit) {
    Statement select{db, "SELECT id, title, priority, status, created_at FROM tickets"
                         " WHERE tenant_id = ?1 AND ((?2 <> '' AND customer_phone = ?2)"
                         "   OR session_id IN (SELECT value FROM json_each(?3)))"
                         " ORDER BY id DESC LIMIT ?4"};
    select.bind(1, tenant.value).bind(2, phone).bind(3, json(session_ids).dump()).bind(4, limit);
    std::vector<TicketLine> tickets;
    while (select.step()) {
        tickets.push_back({select.column_int(0), select.column_text(1), select.column_text(2),
                           select.column_text(3), select.column_int(4)});
    }
    return tickets;
}

std::string latest_transfer_detail(Database& db, std::string_view session_id) {
    Statement select{
        db, "SELECT trigger_detail FROM transfer_logs WHERE session_id = ? ORDER BY id DESC LIMIT 1"};
    select.bind(1, session_id);
    if (!select.step()) {
        return {};
    }
    const auto detail = json::parse(select.column_text(0), nullptr, false);
    return detail.is_object() ? detail.value("detail", "") : std::string();
}

std::optional<TranslationSetting> find_translation(Database& db, TenantId tenant,
                                                   std::string_view session_id) {
    Statement select{
        db, "SELECT translate_enabled, translate_lang FROM chat_sessions WHERE id = ? AND tenant_id = ?"};
    select.bind(1, session_id).bind(2, tenant.value);
    if (!select.step()) {
        return std::nullopt;
    }
    return TranslationSetting{select.column_int(0) != 0, select.column_text(1)};
}

void put_translation(Database& db, std::string_view session_id, const TranslationSetting& setting) {
    Statement update{db, "UPDATE chat_sessions SET translate_enabled = ?, translate_lang = ? WHERE id = ?"};
    update.bind(1, setting.enabled ? 1 : 0).bind(2, setting.lang).bind(3, session_id);
    update.run();
}

} // namespace corvana::server::desk
