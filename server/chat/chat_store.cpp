/*
 * Keeps conversations in the database: session rows, their messages, hand-over logs, knowledge
 * misses and hits, as plain SQL over a Database the caller already holds. Rows become records
 * through positional readers, so each column list and its reader form a pair that must change
 * together. The session row also carries state derived from the messages (a copy of the latest
 * one, the agents' unread count, both read marks), which the writes of messages and read marks
 * keep in step. Functions that make two writes rely on the caller's transaction to keep them
 * whole.
 */
#include "chat/chat_store.hpp"

#include "clock.hpp"
#include "store/text_list.hpp"
#include "tenancy/tenant_settings.hpp"
#include "utf8.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace corvana::server::chat {

namespace {

using nlohmann::json;
using store::Statement;

// The position of a name is the number of its enum value, in both directions of the conversion, so
// the order must follow Status. These texts are what the status column stores, and set_status
// repeats 'closed' and 'waiting' in its SQL: renaming one here means changing the SQL and the
// stored rows too.
constexpr std::array status_names{"ai", "waiting", "active", "closed"};
// Same rule as for the status names: the order follows Sender. The read-mark and unread queries
// spell 'agent' out in their SQL.
constexpr std::array sender_names{"customer", "ai", "agent", "system"};

// Reads by position the thirteen columns that recent_messages and unread_by_visitor select. A
// column added to one of those queries must be added to the other at the same place, and here;
// content_original and flagged_words therefore stand after created_at, away from the fields they
// belong with.
MessageRecord read_message(const Statement& row) {
    MessageRecord message;
    message.id = row.column_int(0);
    message.session_id = row.column_text(1);
    message.tenant_id = TenantId{row.column_int(2)};
    // A sender text outside the table reads as a system message, so one odd row does not make the
    // whole conversation unreadable.
    message.sender = sender_from_string(row.column_text(3)).value_or(Sender::system);
    if (const auto agent = row.column_optional_int(4)) {
        message.agent_id = UserId{*agent};
    }
    message.body.content = row.column_text(5);
    message.body.media_type = row.column_text(6);
    message.body.media_url = row.column_text(7);
    message.body.file_name = row.column_text(8);
    message.knowledge_id = row.column_optional_int(9);
    message.created_at = row.column_int(10);
    message.body.content_original = row.column_text(11);
    message.flagged_words = store::text_list_from_json(row.column_text(12));
    return message;
}

// Every row the statement answers, as messages.
std::vector<MessageRecord> read_messages(Statement& select) {
    std::vector<MessageRecord> messages;
    // The parameters must be bound before this point. Each row is copied into a record before the
    // next step moves the statement on; no rows give an empty vector.
    while (select.step()) {
        messages.push_back(read_message(select));
    }
    return messages;
}

// Stored JSON keeps invalid UTF-8 readable instead of refusing the write.
std::string stored_json(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Builds the trigger_detail column. The detail text is there in every case; keywords appear when
// there are some, and the score goes in together with the rule, so a score without a rule_id is
// dropped. Rule 7 with score 2.5 and no keywords gives detail, rule_id 7 and score 2.5.
json trigger_json(const TransferTrigger& trigger) {
    json detail{{"detail", trigger.detail}};
    if (!trigger.keywords.empty()) {
        detail["keywords"] = trigger.keywords;
    }
    if (trigger.rule_id) {
        detail["rule_id"] = *trigger.rule_id;
        detail["score"] = trigger.score;
    }
    return detail;
}

// Mixes two sources: the session part comes from the record as the caller holds it, the messages
// are read from the database now. A status changed in the table after the record was loaded is
// thus not seen in the snapshot. Times are written as iso_time text, unlike the integers in the
// tables.
json snapshot_json(Database& db, const SessionRecord& session, int limit) {
    // Starting from an explicit array makes a conversation without messages come out as [], where
    // a default json value would stay null.
    json messages = json::array();
    for (const auto& message : recent_messages(db, session.id, limit)) {
        messages.push_back({{"sender", to_string(message.sender)},
                            {"content", message.body.content},
                            {"media_type", message.body.media_type},
                            {"media_url", message.body.media_url},
                            {"file_name", message.body.file_name},
                            {"created_at", iso_time(message.created_at)}});
    }
    const auto& track = session.track;
    return {{"session",
             {{"id", session.id},
              {"status", to_string(session.status)},
              {"customer_name", track.customer_name},
              {"customer_phone", track.customer_phone},
              {"phone_verified", session.phone_verified},
              {"lang", track.lang},
              {"source", track.source},
              {"landing_page", track.landing_page},
              {"referer", track.referer},
              {"utm_source", track.utm_source},
              {"utm_medium", track.utm_medium},
              {"utm_campaign", track.utm_campaign},
              {"user_agent", track.user_agent},
              {"started_at", iso_time(session.created_at)}}},
            {"messages", std::move(messages)}};
}

} // namespace

// The order of the names is the contract with read_session: id is column 0 and queued_at column
// 23. The alias is put before each name as it stands, so it must bring its own dot ("s." gives
// "s.id, s.tenant_id, ..."), and it becomes part of the SQL text, so it must come from the code,
// not from input.
std::string session_columns(std::string_view alias) {
    static constexpr std::array names{"id",
                                      "tenant_id",
                                      "client_id",
                                      "status",
                                      "customer_name",
                                      "customer_phone",
                                      "phone_verified",
                                      "lang",
                                      "source",
                                      "landing_page",
                                      "referer",
                                      "utm_source",
                                      "utm_medium",
                                      "utm_campaign",
                                      "user_agent",
                                      "client_address",
                                      "bot_id",
                                      "agent_id",
                                      "rating_star",
                                      "rating_note",
                                      "created_at",
                                      "updated_at",
                                      "closed_at",
                                      "queued_at"};
    std::string columns;
    for (const auto* name : names) {
        if (!columns.empty()) {
            columns += ", ";
        }
        columns.append(alias).append(name);
    }
    return columns;
}

// Takes the 24 columns of session_columns from `first` on, which lets a query put columns of its
// own ahead of them: with two such columns, first is 2, id is read from column 2 and queued_at
// from column 25.
SessionRecord read_session(const Statement& row, int first) {
    SessionRecord session;
    session.id = row.column_text(first + 0);
    session.tenant_id = TenantId{row.column_int(first + 1)};
    session.client_id = row.column_text(first + 2);
    // An unknown status reads as closed, so such a row is not taken for a conversation that is
    // waiting or running.
    session.status = status_from_string(row.column_text(first + 3)).value_or(Status::closed);
    session.track.customer_name = row.column_text(first + 4);
    session.track.customer_phone = row.column_text(first + 5);
    session.phone_verified = row.column_int(first + 6) != 0;
    session.track.lang = row.column_text(first + 7);
    session.track.source = row.column_text(first + 8);
    session.track.landing_page = row.column_text(first + 9);
    session.track.referer = row.column_text(first + 10);
    session.track.utm_source = row.column_text(first + 11);
    session.track.utm_medium = row.column_text(first + 12);
    session.track.utm_campaign = row.column_text(first + 13);
    session.track.user_agent = row.column_text(first + 14);
    session.track.client_address = row.column_text(first + 15);
    session.bot_id = row.column_optional_int(first + 16);
    if (const auto agent = row.column_optional_int(first + 17)) {
        session.agent_id = UserId{*agent};
    }
    // A NULL star means the visitor has not rated; the record's own default then stays, which
    // keeps "no rating" apart from a rating of 0.
    if (const auto star = row.column_optional_int(first + 18)) {
        session.rating_star = static_cast<int>(*star);
    }
    session.rating_note = row.column_text(first + 19);
    session.created_at = row.column_int(first + 20);
    session.updated_at = row.column_int(first + 21);
    session.closed_at = row.column_optional_int(first + 22);
    session.queued_at = row.column_optional_int(first + 23);
    return session;
}

// One line that stands for a message in a list. Text shows itself; pictures, videos and voice show
// a fixed label, and their content is ignored. Links show their label with file_name, and so does
// every other media type under the file label: an unlisted type with file_name "a.pdf" gives "[文件]
// a.pdf".
std::string preview_text(const MessageContent& body) {
    if (body.media_type.empty()) {
        return body.content;
    }
    if (body.media_type == "image") {
        return "[图片]";
    }
    if (body.media_type == "video") {
        return "[视频]";
    }
    if (body.media_type == "audio") {
        return "[语音]";
    }
    return (body.media_type == "link" ? "[链接] " : "[文件] ") + body.file_name;
}

std::string_view to_string(Status status) {
    // at() throws for an enum value that has no name here, instead of reading past the table. The
    // view returned points at a string literal, so it stays valid for the whole run.
    return status_names.at(static_cast<std::size_t>(status));
}

// The match is exact, case included. An unknown text gives nullopt and leaves the fallback to the
// caller; read_session, for one, takes closed.
std::optional<Status> status_from_string(std::string_view text) {
    for (std::size_t i = 0; i < status_names.size(); ++i) {
        if (text == status_names[i]) {
            return static_cast<Status>(i);
        }
    }
    return std::nullopt;
}

std::string_view to_string(Sender sender) {
    return sender_names.at(static_cast<std::size_t>(sender));
}

std::optional<Sender> sender_from_string(std::string_view text) {
    for (std::size_t i = 0; i < sender_names.size(); ++i) {
        if (text == sender_names[i]) {
            return static_cast<Sender>(i);
        }
    }
    return std::nullopt;
}

// Stores what is known when a conversation starts. phone_verified, agent_id, the rating, closed_at
// and queued_at are not in the list: values the record holds for them are not written, and the
// columns start at the table's defaults until their own setters run.
void insert_session(Database& db, const SessionRecord& session) {
    Statement insert{db, "INSERT INTO chat_sessions (id, tenant_id, client_id, status, customer_name,"
                         " customer_phone, lang, source, landing_page, referer, utm_source, utm_medium,"
                         " utm_campaign, user_agent, client_address, bot_id, created_at, updated_at)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    const auto& track = session.track;
    // Parameters count from 1, while the columns the readers take count from 0. The numbers follow
    // the column list above, so a column put in the middle shifts every bind after it.
    insert.bind(1, session.id)
        .bind(2, session.tenant_id.value)
        .bind(3, session.client_id)
        .bind(4, to_string(session.status))
        .bind(5, track.customer_name)
        .bind(6, track.customer_phone)
        .bind(7, track.lang)
        .bind(8, track.source)
        .bind(9, track.landing_page)
        .bind(10, track.referer)
        .bind(11, track.utm_source)
        .bind(12, track.utm_medium)
        .bind(13, track.utm_campaign)
        .bind(14, track.user_agent)
        .bind(15, track.client_address)
        .bind(16, session.bot_id)
        .bind(17, session.created_at)
        .bind(18, session.updated_at);
    insert.run();
}

// Looks the id up across all tenants; whose conversation it is stands in the record's tenant_id.
std::optional<SessionRecord> find_session(Database& db, std::string_view id) {
    Statement select{db, "SELECT " + session_columns() + " FROM chat_sessions WHERE id = ?"};
    select.bind(1, id);
    return select.step() ? std::optional(read_session(select)) : std::nullopt;
}

// source and the utm fields are left out of the update, so they keep what the first visit brought.
// Language, landing page, referer, user agent and address are overwritten even when the new value
// is empty.
void refresh_session(Database& db, std::string_view id, const VisitorTrack& track, std::int64_t now) {
    // SQL computes every right-hand side from the row as it was, so phone_verified is compared
    // with the old phone although customer_phone is set in the same statement. With 111 stored and
    // verified, an empty phone or 111 keeps the mark; 222 replaces the number and clears it.
    Statement update{
        db, "UPDATE chat_sessions SET"
            " customer_name = CASE WHEN ?1 = '' THEN customer_name ELSE ?1 END,"
            " phone_verified = CASE WHEN ?2 = '' OR ?2 = customer_phone THEN phone_verified ELSE 0 END,"
            " customer_phone = CASE WHEN ?2 = '' THEN customer_phone ELSE ?2 END,"
            " lang = ?3, landing_page = ?4, referer = ?5, user_agent = ?6, client_address = ?7,"
            " updated_at = ?8 WHERE id = ?9"};
    update.bind(1, track.customer_name)
        .bind(2, track.customer_phone)
        .bind(3, track.lang)
        .bind(4, track.landing_page)
        .bind(5, track.referer)
        .bind(6, track.user_agent)
        .bind(7, track.client_address)
        .bind(8, now)
        .bind(9, id);
    update.run();
}

// With `from`, check and change are one statement: when two agents accept the same waiting
// conversation, the first moves it from waiting to active and gets true, the second no longer
// finds it waiting and gets false. An unknown id gives false as well.
bool set_status(Database& db, std::string_view id, Status status, std::int64_t now,
                std::optional<Status> from) {
    // Any status but closed clears closed_at, so a reopened conversation carries no closing time.
    // queued_at is renewed on entering waiting and kept afterwards, so the start of the last wait
    // stays readable. A NULL ?4 switches the `from` check off; the CAST gives the parameter a type
    // in a test that by itself tells PostgreSQL none.
    Statement update{db, "UPDATE chat_sessions SET status = ?1, updated_at = ?2,"
                         " closed_at = CASE WHEN ?1 = 'closed' THEN ?2 ELSE NULL END,"
                         " queued_at = CASE WHEN ?1 = 'waiting' THEN ?2 ELSE queued_at END"
                         " WHERE id = ?3 AND (CAST(?4 AS TEXT) IS NULL OR status = ?4)"};
    update.bind(1, to_string(status)).bind(2, now).bind(3, id);
    if (from) {
        update.bind(4, to_string(*from));
    } else {
        update.bind_null(4);
    }
    update.run();
    // Counts the rows of the statement just run, so no other write may come between. A row that
    // matched counts even if it already had this status.
    return db.changes() > 0;
}

// nullopt takes the agent off the conversation. The status is not touched; moving it is a separate
// call to set_status.
void set_agent(Database& db, std::string_view id, std::optional<UserId> agent, std::int64_t now) {
    Statement update{db, "UPDATE chat_sessions SET agent_id = ?, updated_at = ? WHERE id = ?"};
    if (agent) {
        update.bind(1, agent->value);
    } else {
        update.bind_null(1);
    }
    update.bind(2, now).bind(3, id);
    update.run();
}

// A second rating replaces the first, with its note and time. The range of `star` is not checked
// here.
void set_rating(Database& db, std::string_view id, int star, std::string_view note, std::int64_t now) {
    Statement update{db,
                     "UPDATE chat_sessions SET rating_star = ?, rating_note = ?, rated_at = ?, updated_at = ?"
                     " WHERE id = ?"};
    update.bind(1, star).bind(2, note).bind(3, now).bind(4, now).bind(5, id);
    update.run();
}

// Number and mark change in one statement, so the mark belongs to the number beside it.
// refresh_session takes the mark away again when the page sends a different number.
void set_verified_phone(Database& db, std::string_view id, std::string_view phone, std::int64_t now) {
    Statement update{db, "UPDATE chat_sessions SET customer_phone = ?, phone_verified = 1, updated_at = ?"
                         " WHERE id = ?"};
    update.bind(1, phone).bind(2, now).bind(3, id);
    update.run();
}

// Leaves updated_at as it is, unlike the setters above.
void set_summary(Database& db, std::string_view id, std::string_view summary) {
    Statement update{db, "UPDATE chat_sessions SET summary = ? WHERE id = ?"};
    update.bind(1, summary).bind(2, id);
    update.run();
}

void mark_read_by_agent(Database& db, std::string_view id) {
    // The mark is the highest message id of any sender, or 0 in an empty conversation, where MAX
    // gives NULL. The unread count goes to 0 in the same statement, so the two agree;
    // insert_message counts up again from there.
    Statement update{db, "UPDATE chat_sessions SET agent_read_id ="
                         " (SELECT COALESCE(MAX(id), 0) FROM chat_messages WHERE session_id = ?1),"
                         " agent_unread = 0 WHERE id = ?1"};
    update.bind(1, id);
    update.run();
}

void mark_read_by_visitor(Database& db, std::string_view id) {
    // The mark stops at the latest agent message, whatever follows it: with agent message 10,
    // customer message 11 and bot message 12 it becomes 10. Without agent messages it is 0.
    Statement update{db, "UPDATE chat_sessions SET visitor_read_id = (SELECT COALESCE(MAX(id), 0)"
                         " FROM chat_messages WHERE session_id = ?1 AND sender = 'agent') WHERE id = ?1"};
    update.bind(1, id);
    update.run();
}

// The tenant is part of the condition, so another tenant's conversation looks the same as one that
// does not exist.
std::optional<TranslationSetting> find_translation(Database& db, TenantId tenant, std::string_view id) {
    Statement select{
        db, "SELECT translate_enabled, translate_lang FROM chat_sessions WHERE id = ? AND tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    if (!select.step()) {
        return std::nullopt;
    }
    return TranslationSetting{select.column_int(0) != 0, select.column_text(1)};
}

// Matches by id alone and reports nothing, so an unknown id passes silently; find_translation is
// the call that tells whether the tenant has the conversation.
void set_translation(Database& db, std::string_view id, const TranslationSetting& setting) {
    Statement update{db, "UPDATE chat_sessions SET translate_enabled = ?, translate_lang = ? WHERE id = ?"};
    update.bind(1, setting.enabled ? 1 : 0).bind(2, setting.lang).bind(3, id);
    update.run();
}

// Writes the message, then brings the session row up to date; both must be in one transaction, or
// the list's copy and the unread count drift from the messages. The answer's source is stored with
// the row but is not part of the record returned.
MessageRecord insert_message(Database& db, const SessionRecord& session, const NewMessage& message,
                             std::int64_t now) {
    Statement insert{db, "INSERT INTO chat_messages (session_id, tenant_id, sender, agent_id, content,"
                         " media_type, media_url, file_name, knowledge_id, created_at, content_original,"
                         " answered_by, bot_id, model, flagged_words)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    insert.bind(1, session.id)
        .bind(2, session.tenant_id.value)
        .bind(3, to_string(message.sender))
        .bind(5, message.body.content)
        .bind(6, message.body.media_type)
        .bind(7, message.body.media_url)
        .bind(8, message.body.file_name)
        .bind(9, message.knowledge_id)
        .bind(10, now)
        .bind(11, message.body.content_original)
        .bind(12, message.source.answered_by)
        .bind(13, message.source.bot_id)
        .bind(14, message.source.model)
        .bind(15, store::text_list_to_json(message.flagged_words));
    // Parameter 4 is bound apart from the chain, as an optional UserId has to be unwrapped to its
    // number or written as NULL.
    if (message.agent_id) {
        insert.bind(4, message.agent_id->value);
    } else {
        insert.bind_null(4);
    }
    // Runs the insert and takes the new id from its RETURNING clause, so there is no separate
    // run().
    const auto id = insert.returned_id();

    // The list's copy of the latest message, and the unread count: the new message comes after the
    // read mark, as every write of a message or a read mark writes this row too (on PostgreSQL, of
    // two transactions in one conversation, the one that commits second starts again).
    Statement touch{db, "UPDATE chat_sessions SET updated_at = ?, last_content = ?, last_media_type = ?,"
                        " last_file_name = ?, agent_unread = agent_unread + ? WHERE id = ?"};
    // The count is raised inside the database, not from the session record, which may be older
    // than the row. A customer message turns 2 unread into 3; one from the bot, an agent or the
    // system adds 0, and an agent's reply does not reset the count.
    touch.bind(1, now)
        .bind(2, message.body.content)
        .bind(3, message.body.media_type)
        .bind(4, message.body.file_name)
        .bind(5, message.sender == Sender::customer ? 1 : 0)
        .bind(6, session.id);
    touch.run();

    // Built from the values just written, without reading the row back. The values are positional
    // and must follow the field order of MessageRecord.
    return MessageRecord{id,
                         session.id,
                         session.tenant_id,
                         message.sender,
                         message.agent_id,
                         message.body,
                         message.knowledge_id,
                         now,
                         message.flagged_words};
}

// The inner query picks the newest rows, the outer one turns them back into reading order. With
// ids 1 to 5 and limit 3, the inner gives 5, 4, 3 and the result is 3, 4, 5; a single ascending
// query with that limit would give 1, 2, 3.
std::vector<MessageRecord> recent_messages(Database& db, std::string_view session_id, int limit) {
    Statement select{db,
                     "SELECT id, session_id, tenant_id, sender, agent_id, content, media_type, media_url,"
                     " file_name, knowledge_id, created_at, content_original, flagged_words FROM"
                     " (SELECT * FROM chat_messages WHERE session_id = ? ORDER BY id DESC LIMIT ?) AS latest"
                     " ORDER BY id"};
    select.bind(1, session_id).bind(2, limit);
    return read_messages(select);
}

// The join brings the visitor's read mark into the same query. The limit keeps the oldest unread
// messages, so with 25 unread and limit 20 the newest 5 are left out, while mark_read_by_visitor
// moves the mark past all 25.
std::vector<MessageRecord> unread_by_visitor(Database& db, std::string_view session_id, int limit) {
    Statement select{db,
                     "SELECT m.id, m.session_id, m.tenant_id, m.sender, m.agent_id, m.content, m.media_type,"
                     " m.media_url, m.file_name, m.knowledge_id, m.created_at, m.content_original,"
                     " m.flagged_words FROM chat_messages m JOIN chat_sessions s ON s.id = m.session_id"
                     " WHERE m.session_id = ? AND m.sender = 'agent' AND m.id > s.visitor_read_id"
                     " ORDER BY m.id LIMIT ?"};
    select.bind(1, session_id).bind(2, limit);
    return read_messages(select);
}

// Each call adds a log row, so a conversation handed over twice has two. The trigger's type has a
// column of its own and is not repeated in the JSON detail.
void insert_transfer_log(Database& db, const SessionRecord& session, const TransferTrigger& trigger,
                         int snapshot_messages, std::int64_t now) {
    Statement insert{db, "INSERT INTO transfer_logs (tenant_id, session_id, trigger_type, trigger_detail,"
                         " context_snapshot, created_at) VALUES (?, ?, ?, ?, ?, ?)"};
    insert.bind(1, session.tenant_id.value)
        .bind(2, session.id)
        .bind(3, trigger.type)
        .bind(4, stored_json(trigger_json(trigger)))
        .bind(5, stored_json(snapshot_json(db, session, snapshot_messages)))
        .bind(6, now);
    insert.run();

    // Marks the conversation as having been handed over; nothing here takes the mark back, not
    // even set_status.
    Statement mark{db, "UPDATE chat_sessions SET transferred = 1 WHERE id = ?"};
    mark.bind(1, session.id);
    mark.run();
}

void insert_knowledge_miss(Database& db, const SessionRecord& session, std::string_view question,
                           std::int64_t now, std::string_view model_answer) {
    // The insert selects its own values on condition that the conversation has no miss with
    // exactly this question, so a repeat adds nothing and the first model answer stays. The
    // numbered parameters let session and question serve both the values and the check.
    Statement insert{db,
                     "INSERT INTO knowledge_misses (tenant_id, session_id, question, llm_answer, created_at)"
                     " SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM knowledge_misses"
                     " WHERE session_id = ?2 AND question = ?3)"};
    insert.bind(1, session.tenant_id.value)
        .bind(2, session.id)
        .bind(3, question)
        .bind(4, model_answer)
        .bind(5, now);
    insert.run();
}

// One answer goes to every pending miss of the conversation that has none yet. After two misses,
// the agent's text "A" fills both and a later "B" changes neither; a miss recorded after "A" takes
// "B". An empty text leaves them open.
void note_agent_answer(Database& db, std::string_view session_id, std::string_view answer) {
    Statement update{db, "UPDATE knowledge_misses SET agent_answer = ? WHERE session_id = ?"
                         " AND status = 'pending' AND agent_answer = ''"};
    update.bind(1, answer).bind(2, session_id);
    update.run();
}

std::string count_knowledge_hit(Database& db, std::int64_t knowledge_id) {
    Statement update{
        db, "UPDATE knowledge_items SET hit_count = hit_count + 1 WHERE id = ? RETURNING attachment"};
    update.bind(1, knowledge_id);
    // The step runs the update and brings the attachment back with it. An entry deleted in the
    // meantime gives "", the same as an entry with an empty attachment.
    return update.step() ? update.column_text(0) : std::string{};
}

} // namespace corvana::server::chat
