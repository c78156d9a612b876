// The SQL of conversations: sessions, messages, the hand-over log, and the bot's knowledge misses
// and hits. With chat/desk_queries.hpp (what the agents' desk reads) it is the only code that
// touches the session, message and hand-over tables. Each function runs inside the caller's hold on
// the store (Store::read / Store::write); none of them locks or opens a transaction itself.
#pragma once

#include "chat/records.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

using store::Database;

// The columns of a session row, each prefixed with `alias` ("s."), in the order read_session reads
// them from column `first` on.
std::string session_columns(std::string_view alias = "");
SessionRecord read_session(const store::Statement& row, int first = 0);

void insert_session(Database& db, const SessionRecord& session);
std::optional<SessionRecord> find_session(Database& db, std::string_view id);

// A returning visitor: the fields the page sent this time replace the stored ones, except that an
// empty name or phone keeps what is stored.
void refresh_session(Database& db, std::string_view id, const VisitorTrack& track, std::int64_t now);

// Sets the status; `from`, when given, must be the current status or nothing changes. Whether the
// row changed.
bool set_status(Database& db, std::string_view id, Status status, std::int64_t now,
                std::optional<Status> from = std::nullopt);
void set_agent(Database& db, std::string_view id, std::optional<UserId> agent, std::int64_t now);
void set_rating(Database& db, std::string_view id, int star, std::string_view note, std::int64_t now);
void set_verified_phone(Database& db, std::string_view id, std::string_view phone, std::int64_t now);
// What the closing agent wrote about the conversation.
void set_summary(Database& db, std::string_view id, std::string_view summary);
// The agents have read the conversation up to its latest message.
void mark_read_by_agent(Database& db, std::string_view id);
// The visitor has read the agents' messages up to the latest one.
void mark_read_by_visitor(Database& db, std::string_view id);
// The conversation's translation setting; nullopt when the tenant has no such conversation.
std::optional<TranslationSetting> find_translation(Database& db, TenantId tenant, std::string_view id);
void set_translation(Database& db, std::string_view id, const TranslationSetting& setting);

// What produced an automatic answer: "knowledge", "model" or "fallback", for which bot, by which
// model.
struct AnswerSource {
    std::string answered_by;
    std::optional<std::int64_t> bot_id;
    std::string model;
};

struct NewMessage {
    Sender sender = Sender::customer;
    MessageContent body;
    std::optional<std::int64_t> knowledge_id;
    std::optional<UserId> agent_id;
    AnswerSource source;                    // the bot's answers
    std::vector<std::string> flagged_words; // a visitor's message: the `flag` sensitive words it holds
};
MessageRecord insert_message(Database& db, const SessionRecord& session, const NewMessage& message,
                             std::int64_t now);
// The last `limit` messages of a session, oldest first.
std::vector<MessageRecord> recent_messages(Database& db, std::string_view session_id, int limit);
// The agents' messages the visitor has not read, oldest first, at most `limit`.
std::vector<MessageRecord> unread_by_visitor(Database& db, std::string_view session_id, int limit);

// Why a conversation was handed to a human.
struct TransferTrigger {
    std::string type;                  // manual, explicit_request, negative_emotion, emergency_safety ...
    std::string detail;                // as people read it: "访客点击转人工", "命中规则「…」"
    std::vector<std::string> keywords; // the words a transfer rule found
    std::optional<std::int64_t> rule_id; // the transfer rule that fired, with its score
    double score = 0;
};
// Logs a hand-over: its trigger and a snapshot of the session as `session` holds it, with its last
// `snapshot_messages` messages.
void insert_transfer_log(Database& db, const SessionRecord& session, const TransferTrigger& trigger,
                         int snapshot_messages, std::int64_t now);

// A question no knowledge answered, with what the language model answered instead, if anything;
// kept once per conversation and question.
void insert_knowledge_miss(Database& db, const SessionRecord& session, std::string_view question,
                           std::int64_t now, std::string_view model_answer = {});
// An agent's text in a conversation answers the questions the bot missed there, unless answered.
void note_agent_answer(Database& db, std::string_view session_id, std::string_view answer);
// Counts a use of the entry; its attachment's address, or "".
std::string count_knowledge_hit(Database& db, std::int64_t knowledge_id);

} // namespace corvana::server::chat
