// A tenant's knowledge as the bot searches it: one index per tenant (and per bot that has knowledge
// of its own), built from the enabled entries on first use and then kept up to date entry by entry.
// The database bumps the tenant's knowledge revision on every change, whoever makes it, and notes
// each changed entry with the revision of its change (knowledge_changes); an index at revision r
// re-reads only the entries changed after r. So every node follows every other's edits at once.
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
#include <shared_mutex>
#include <utility>

namespace corvana::server::chat {

class KnowledgeBase {
    struct Slot {
        std::shared_mutex lock; // shared: searching; exclusive: applying changes
        std::int64_t revision = -1;
        KnowledgeIndex index;
    };

  public:
    // An index being read: it cannot change while this lives. Hold one view per index at a time.
    class View {
      public:
        const KnowledgeIndex& operator*() const { return slot_->index; }
        const KnowledgeIndex* operator->() const { return &slot_->index; }
        const KnowledgeIndex* get() const { return &slot_->index; }

      private:
        friend class KnowledgeBase;
        explicit View(std::shared_ptr<Slot> slot) : slot_(std::move(slot)), reading_(slot_->lock) {}
        std::shared_ptr<Slot> slot_;
        std::shared_lock<std::shared_mutex> reading_;
    };

    explicit KnowledgeBase(std::size_t max_indexes = 256) : max_indexes_(max_indexes) {}

    // The index of the tenant's enabled knowledge: the global entries (no bot) when `bot` is
    // nullopt, else that bot's own entries; brought up to date first. Runs inside the caller's hold
    // on the store.
    View index(store::Database& db, auth::TenantId tenant, std::optional<std::int64_t> bot = std::nullopt);

  private:
    using Key = std::pair<std::int64_t, std::int64_t>; // tenant, bot (0: global)

    std::shared_ptr<Slot> slot_of(const Key& key);

    std::size_t max_indexes_;
    std::mutex mutex_; // guards slots_
    std::map<Key, std::shared_ptr<Slot>> slots_;
};

struct NewKnowledge {
    std::string question;
    std::string answer;
    std::string category;
    std::string attachment;             // an uploaded file's address, or ""
    std::optional<std::int64_t> bot_id; // the bot that owns it; none: global
};
// Adds an entry, enabled unless its answer is still to be written; its id.
std::int64_t insert_knowledge(store::Database& db, auth::TenantId tenant, const NewKnowledge& item,
                              std::int64_t now);
std::int64_t count_knowledge(store::Database& db, auth::TenantId tenant);

// The first phrasing of up to `limit` enabled global entries, the most used first.
std::vector<std::string> popular_questions(store::Database& db, auth::TenantId tenant, int limit);

} // namespace corvana::server::chat
