/*
 * Keeps each counted event as a row in rate_events and works out from those rows whether a
 * subject's window is full. wait_for() only looks and record() only adds, so a caller has to run
 * both under one hold on the store, or two requests could take the same last place.
 */
#include "limits/limit_store.hpp"

namespace corvana::server::limits {

using store::Statement;

namespace {

std::int64_t window_start(const SlidingWindow& window, std::int64_t now) {
    return now - window.length.count();
}

} // namespace

std::optional<std::chrono::seconds> wait_for(Database& db, const SlidingWindow& window,
                                             std::string_view subject, std::int64_t now) {
    // The limit-th newest event inside the window: until it leaves, the window is full.
    Statement select{db, "SELECT at FROM rate_events WHERE scope = ? AND subject = ? AND at > ?"
                         " ORDER BY at DESC LIMIT 1 OFFSET ?"};
    // With a limit of 3 the offset is 2, which picks the third newest event. Fewer than 3 events
    // give no row, so there is room.
    select.bind(1, window.scope)
        .bind(2, subject)
        .bind(3, window_start(window, now))
        .bind(4, static_cast<std::int64_t>(window.limit) - 1);
    if (!select.step()) {
        return std::nullopt;
    }
    // An event at 100 in a window of 60 seconds, asked about at 130, gives 100 + 60 - 130 = 30.
    return std::chrono::seconds(select.column_int(0) + window.length.count() - now);
}

void record(Database& db, const SlidingWindow& window, std::string_view subject, std::int64_t now) {
    Statement sweep{db, "DELETE FROM rate_events WHERE scope = ? AND at <= ?"};
    // The sweep covers every subject of the scope, so all windows that share a scope need the same
    // length.
    sweep.bind(1, window.scope).bind(2, window_start(window, now)).run();
    Statement insert{db, "INSERT INTO rate_events (scope, subject, at) VALUES (?, ?, ?)"};
    insert.bind(1, window.scope).bind(2, subject).bind(3, now).run();
}

void forget(Database& db, std::string_view scope, std::string_view subject) {
    Statement remove{db, "DELETE FROM rate_events WHERE scope = ? AND subject = ?"};
    remove.bind(1, scope).bind(2, subject).run();
}

} // namespace corvana::server::limits
