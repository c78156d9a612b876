// A tenant's sensitive words: the console's list, and the matcher the engine scans visitor messages
// with, built once per change of the words (on any node: the database keeps the revision).
#pragma once

#include "auth/caller.hpp"
#include "chat/sensitive_words.hpp"
#include "clock.hpp"
#include "store/store.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace corvana::server::moderation {

inline constexpr std::int64_t max_words = 20000;

class SensitiveWordService {
  public:
    SensitiveWordService(store::Store& store, Clock clock, std::size_t max_matchers = 256);

    std::vector<chat::SensitiveWord> all(const auth::Caller& caller);
    // Failure::invalid for a word that is blank once symbols are set aside, longer than 50 characters
    // or an unknown action; Failure::conflict for a word the tenant has, or past max_words.
    chat::SensitiveWord add(const auth::Caller& caller, std::string_view word, std::string_view action);
    // Failure::not_found for a word the tenant does not have.
    void remove(const auth::Caller& caller, std::int64_t id);

    // The tenant's matcher. Runs inside the caller's hold on the store.
    std::shared_ptr<const chat::SensitiveMatcher> matcher(store::Database& db, auth::TenantId tenant);

  private:
    struct Cached {
        std::int64_t revision = -1;
        std::shared_ptr<const chat::SensitiveMatcher> matcher;
    };
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
    std::size_t max_matchers_;
    std::mutex mutex_;
    std::map<std::int64_t, Cached> cache_;
};

} // namespace corvana::server::moderation
