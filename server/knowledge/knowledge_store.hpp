// The SQL of a tenant's knowledge as the console keeps it: entries, the questions the bot missed,
// and adding many entries at once without repeating a question (imports and templates). The engine
// searches the entries through chat::KnowledgeBase; chat::insert_knowledge adds one.
#pragma once

#include "auth/caller.hpp"
#include "chat/knowledge_base.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvana::server::knowledge {

// How many entries a tenant may keep.
inline constexpr std::int64_t knowledge_quota = 100'000;

struct KnowledgeItem {
    std::int64_t id = 0;
    std::string question;
    std::string answer;
    std::string category;
    std::string attachment;
    std::optional<std::int64_t> bot_id;
    bool active = true;
    std::int64_t hit_count = 0;
};

// Every entry of the tenant, newest first.
std::vector<KnowledgeItem> all_knowledge(store::Database& db, auth::TenantId tenant);
std::optional<KnowledgeItem> find_knowledge(store::Database& db, auth::TenantId tenant, std::int64_t id);
// False when the tenant has no such entry. `active` nullopt keeps the entry's state.
bool update_knowledge(store::Database& db, auth::TenantId tenant, std::int64_t id,
                      const chat::NewKnowledge& item, std::optional<bool> active, std::int64_t now);
bool delete_knowledge(store::Database& db, auth::TenantId tenant, std::int64_t id);
// The questions of the tenant's active entries, newest first, at most `limit`: what the intent
// model learns as knowledge questions.
std::vector<std::string> active_questions(store::Database& db, auth::TenantId tenant, int limit);

// Throws DomainError(quota) when `adding` more entries would pass the tenant's quota.
void check_knowledge_quota(store::Database& db, auth::TenantId tenant, std::int64_t adding);

// Adds entries whose questions the tenant does not have yet (by question key, any phrasing of any
// entry, and earlier entries of the same batch); the quota is checked for what is new.
struct BatchResult {
    std::int64_t imported = 0;
    std::int64_t skipped = 0;
};
BatchResult add_new_knowledge(store::Database& db, auth::TenantId tenant,
                              const std::vector<chat::NewKnowledge>& items, std::int64_t now);

struct MissedQuestion {
    std::int64_t id = 0;
    std::string question;
    std::string agent_answer;
    std::string llm_answer;
    std::int64_t created_at = 0;
    std::string status; // "pending", or "resolved" once handled
    bool learned = false;
};

// The tenant's missed questions, newest first, at most `limit`.
std::vector<MissedQuestion> missed_questions(store::Database& db, auth::TenantId tenant, int limit);
// Turns a pending missed question into an entry: its answer is the agent's answer, else the
// model's; without either the entry waits, disabled, for someone to write the answer. The id of the
// new entry; throws DomainError (not_found, conflict when already handled).
std::int64_t resolve_missed_question(store::Database& db, auth::TenantId tenant, std::int64_t id,
                                     std::int64_t now);

} // namespace corvana::server::knowledge
