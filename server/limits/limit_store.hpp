// The counted events of sliding-window limits. A window admits `limit` events of one subject within
// `length`; times are Unix seconds.
#pragma once

#include "store/database.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvana::server::limits {

using store::Database;

struct SlidingWindow {
    std::string_view scope; // names the limit: one table holds them all
    std::size_t limit;      // at least 1
    std::chrono::seconds length;
};

// How long until the subject may have another event; nullopt when it may now.
std::optional<std::chrono::seconds> wait_for(Database& db, const SlidingWindow& window,
                                             std::string_view subject, std::int64_t now);

// Counts an event, after sweeping the scope's events that have left the window.
void record(Database& db, const SlidingWindow& window, std::string_view subject, std::int64_t now);

// Forgets every event of the subject in the scope.
void forget(Database& db, std::string_view scope, std::string_view subject);

} // namespace corvana::server::limits
