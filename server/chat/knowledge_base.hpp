// A tenant's knowledge as the bot searches it: one index per tenant (and per bot that has knowledge
// of its own), built from the enabled entries and rebuilt when the tenant's knowledge revision moves
// (the database bumps it on every change, whoever makes it).
#pragma once

#include "auth/caller.hpp"
#include "chat/knowledge_index.hpp"
#include "store/database.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvana::server::chat {

class KnowledgeBase {
  public:
    explicit KnowledgeBase(std::size_t max_indexes = 256) : max_indexes_(max_indexes) {}

    // The index of the tenant's enabled knowledge: the global entries (no bot) when `bot` is
    // nullopt, else that bot's own entries. Runs inside the caller's hold on the store.
    std::shared_ptr<const KnowledgeIndex> index(store::Database& db, auth::TenantId tenant,
                                                std::optional<std::int64_t> bot = std::nullopt);

  private:
    using Key = std::pair<std::int64_t, std::int64_t>; // tenant, bot (0: global)
    struct Cached {
        std::int64_t revision = -1;
        std::shared_ptr<const KnowledgeIndex> index;
    };

    std::size_t max_indexes_;
    std::mutex mutex_;
    std::map<Key, Cached> cache_;
};

struct NewKnowledge {
    std::string question;
    std::string answer;
    std::string category;
    std::string attachment;             // an uploaded file's address, or ""
    std::optional<std::int64_t> bot_id; // the bot that owns it; none: global
};
// Adds an enabled entry; its id.
std::int64_t insert_knowledge(store::Database& db, auth::TenantId tenant, const NewKnowledge& item,
                              std::int64_t now);
std::int64_t count_knowledge(store::Database& db, auth::TenantId tenant);

// The first phrasing of up to `limit` enabled global entries, the most used first.
std::vector<std::string> popular_questions(store::Database& db, auth::TenantId tenant, int limit);

} // namespace corvana::server::chat
