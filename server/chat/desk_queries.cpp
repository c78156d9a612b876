/*
 * Builds the views of the agents' desk with plain reads on the caller's database handle. The list
 * queries join a column list with their own WHERE and ORDER BY, and a row reader picks the columns
 * up again by position, so a select and its reader must change together. The short column list
 * serves the long agent lists, while the look-up of a single conversation reads the whole session
 * row.
 */
#include "chat/desk_queries.hpp"

#include "chat/chat_store.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::chat {

namespace {

using store::Statement;

// What the list shows besides the session: its latest message (text, media type, file name), its
// unread count and whether it was ever handed over, all kept on the session's row.
constexpr std::string_view listed_extras =
    "s.last_content, s.last_media_type, s.last_file_name, s.agent_unread, s.transferred";

// Reads the five columns of listed_extras in their order. `first` must be the number of columns
// the select puts before them.
void read_extras(const Statement& row, int first, ListedConversation& listed) {
    MessageContent last;
    last.content = row.column_text(first);
    last.media_type = row.column_text(first + 1);
    last.file_name = row.column_text(first + 2);
    listed.last_message = preview_text(last);
    listed.unread = row.column_int(first + 3);
    listed.transferred = row.column_int(first + 4) != 0;
}

// A whole session row and the extras.
std::string listed_select() {
    return "SELECT " + session_columns("s.") + ", " + std::string(listed_extras) + " FROM chat_sessions s ";
}

ListedConversation read_listed(const Statement& row) {
    // Must equal the number of columns session_columns yields, because the extras start right
    // after them. A session column added without raising this count would shift the extras by one.
    constexpr int session_column_count = 24;
    ListedConversation listed;
    listed.session = read_session(row);
    read_extras(row, session_column_count, listed);
    return listed;
}

// Of the session only what the list shows, and the extras: the list reads a thousand rows at a time.
std::string list_select() {
    // These are twelve columns, numbered 0 to 11, which is why read_list_row finds the extras at
    // 12.
    return "SELECT s.id, s.status, s.customer_name, s.customer_phone, s.phone_verified, s.lang, s.source,"
           " s.agent_id, s.rating_star, s.rating_note, s.created_at, s.queued_at, " +
           std::string(listed_extras) + " FROM chat_sessions s ";
}

void read_list_row(const Statement& row, ListedConversation& listed) {
    auto& session = listed.session;
    session.id = row.column_text(0);
    // A status text that status_from_string does not know is shown as closed instead of failing
    // the whole list.
    session.status = status_from_string(row.column_text(1)).value_or(Status::closed);
    session.track.customer_name = row.column_text(2);
    session.track.customer_phone = row.column_text(3);
    session.phone_verified = row.column_int(4) != 0;
    session.track.lang = row.column_text(5);
    session.track.source = row.column_text(6);
    // The agent and the rating can be null in the row; the fields then keep their initial value
    // rather than becoming 0.
    if (const auto agent = row.column_optional_int(7)) {
        session.agent_id = UserId{*agent};
    }
    if (const auto star = row.column_optional_int(8)) {
        session.rating_star = static_cast<int>(*star);
    }
    session.rating_note = row.column_text(9);
    session.created_at = row.column_int(10);
    session.queued_at = row.column_optional_int(11);
    read_extras(row, 12, listed);
}

// Each row read in its place: a thousand rows of a dozen texts are not moved about.
std::vector<ListedConversation> all_rows(Statement& select) {
    std::vector<ListedConversation> rows;
    while (select.step()) {
        read_list_row(select, rows.emplace_back());
    }
    return rows;
}

} // namespace

// Runs one query for each part of the list and appends the results, so the order of the calls is
// the order of the list. The id is the last sort key in each, which keeps rows with equal times in
// a steady order. `all_served` widens only the served part; the closed conversations are this
// agent's own in either case.
std::vector<ListedConversation> agent_conversations(Database& db, TenantId tenant, UserId agent,
                                                    bool all_served, int closed_limit) {
    Statement queued{db, list_select() + "WHERE s.tenant_id = ? AND s.status = 'waiting'"
                                         " ORDER BY s.queued_at, s.id"};
    queued.bind(1, tenant.value);
    auto conversations = all_rows(queued);

    Statement served{db, list_select() + "WHERE s.tenant_id = ? AND s.status = 'active'"
                                         " AND (? = 1 OR s.agent_id = ?) ORDER BY s.updated_at DESC, s.id"};
    served.bind(1, tenant.value).bind(2, all_served ? 1 : 0).bind(3, agent.value);
    for (auto& row : all_rows(served)) {
        conversations.push_back(std::move(row));
    }

    Statement closed{db, list_select() + "WHERE s.tenant_id = ? AND s.status = 'closed' AND s.agent_id = ?"
                                         " ORDER BY s.closed_at DESC, s.id LIMIT ?"};
    closed.bind(1, tenant.value).bind(2, agent.value).bind(3, closed_limit);
    for (auto& row : all_rows(closed)) {
        conversations.push_back(std::move(row));
    }
    return conversations;
}

std::optional<ListedConversation> listed_conversation(Database& db, TenantId tenant,
                                                      std::string_view session_id) {
    Statement select{db, listed_select() + "WHERE s.id = ? AND s.tenant_id = ?"};
    select.bind(1, session_id).bind(2, tenant.value);
    return select.step() ? std::optional(read_listed(select)) : std::nullopt;
}

// Both values come from one select without a FROM, which yields exactly one row, hence the
// unchecked step. COALESCE turns the null sum of a tenant without revision rows into 0, and ?1 is
// bound once for both places.
ListRevision conversation_list_revision(Database& db, TenantId tenant) {
    Statement select{db, "SELECT COALESCE((SELECT SUM(revision) FROM conversation_list_revisions"
                         "                 WHERE tenant_id = ?1), 0),"
                         " EXISTS (SELECT 1 FROM chat_sessions WHERE tenant_id = ?1 AND status = 'waiting')"};
    select.bind(1, tenant.value);
    select.step();
    return {select.column_int(0), select.column_int(1) != 0};
}

// Gathers for each waiting conversation the type of its latest hand-over and up to 20 of the
// visitor's latest messages, joined by spaces. Either is '' when there is none. The outer select
// sets no order, so callers must not count on one.
std::vector<QueuedConversation> queued_conversations(Database& db, TenantId tenant) {
    const std::string joined = db.dialect() == store::Dialect::postgresql
                                   ? "string_agg(recent.content, ' ')"
                                   : "group_concat(recent.content, ' ')";
    Statement select{db,
                     "SELECT s.id, s.source, COALESCE(s.queued_at, s.updated_at),"
                     " COALESCE((SELECT t.trigger_type FROM transfer_logs t WHERE t.session_id = s.id"
                     "           ORDER BY t.id DESC LIMIT 1), ''),"
                     " COALESCE((SELECT " +
                         joined +
                         " FROM"
                         "           (SELECT m.content FROM chat_messages m WHERE m.session_id = s.id"
                         "            AND m.sender = 'customer' ORDER BY m.id DESC LIMIT 20) AS recent), '')"
                         " FROM chat_sessions s WHERE s.tenant_id = ? AND s.status = 'waiting'"};
    select.bind(1, tenant.value);
    std::vector<QueuedConversation> queue;
    while (select.step()) {
        // The fields do not follow the column order: the waiting time is column 2 but goes last
        // into the record.
        queue.push_back({select.column_text(0), select.column_text(1), select.column_text(3),
                         select.column_text(4), select.column_int(2)});
    }
    return queue;
}

// An agent without an active conversation has no entry, so a missing id means zero.
std::map<std::int64_t, std::int64_t> served_counts(Database& db, TenantId tenant) {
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

std::vector<EarlierSession> earlier_sessions(Database& db, const SessionRecord& session, int limit) {
    // The phone number counts only when it is not empty: otherwise two visitors who left none,
    // both '', would match each other. `id <> ?2` leaves out the conversation being asked about.
    Statement select{db, "SELECT id, summary, status, created_at, agent_id FROM chat_sessions"
                         " WHERE tenant_id = ?1 AND id <> ?2"
                         " AND (client_id = ?3 OR (?4 <> '' AND customer_phone = ?4))"
                         " ORDER BY created_at DESC, id LIMIT ?5"};
    select.bind(1, session.tenant_id.value)
        .bind(2, session.id)
        .bind(3, session.client_id)
        .bind(4, session.track.customer_phone)
        .bind(5, limit);
    std::vector<EarlierSession> sessions;
    while (select.step()) {
        EarlierSession earlier{select.column_text(0), select.column_text(1),
                               status_from_string(select.column_text(2)).value_or(Status::closed),
                               select.column_int(3), std::nullopt};
        if (const auto agent = select.column_optional_int(4)) {
            earlier.agent_id = UserId{*agent};
        }
        sessions.push_back(std::move(earlier));
    }
    return sessions;
}

std::string latest_transfer_reason(Database& db, std::string_view session_id) {
    Statement select{
        db, "SELECT trigger_detail FROM transfer_logs WHERE session_id = ? ORDER BY id DESC LIMIT 1"};
    select.bind(1, session_id);
    if (!select.step()) {
        return {};
    }
    // With exceptions off, malformed text parses to a discarded value, which is no object and so
    // gives "". An object without a "detail" key gives "" too.
    const auto detail = nlohmann::json::parse(select.column_text(0), nullptr, false);
    return detail.is_object() ? detail.value("detail", "") : std::string();
}

} // namespace corvana::server::chat
