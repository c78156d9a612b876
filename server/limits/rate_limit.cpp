/*
 * Joins the check and the count of an event in one store write, so that a refused event leaves no
 * row behind.
 */
#include "limits/rate_limit.hpp"

#include <algorithm>

namespace corvana::server::limits {

// A limit of 0 is raised to 1, because wait_for() uses the limit minus one as a row offset.
RateLimit::RateLimit(store::Store& store, std::string_view scope, std::size_t limit,
                     std::chrono::seconds window, Clock clock)
    : store_(store), window_{scope, std::max<std::size_t>(limit, 1), window}, clock_(std::move(clock)) {}

std::optional<std::chrono::seconds> RateLimit::acquire(std::string_view key) {
    const auto now = to_unix_seconds(clock_());
    return store_.write([&](store::Database& db) {
        auto wait = wait_for(db, window_, key, now);
        if (!wait) {
            record(db, window_, key, now);
        }
        return wait;
    });
}

} // namespace corvana::server::limits
