// Refuses floods of requests that anyone may make: at most `limit` events per key (a client address,
// a phone number) within a sliding window. The events are counted in the database, so the limit
// holds across every server node over it. acquire() blocks on the database: call it from a worker
// thread.
#pragma once

#include "clock.hpp"
#include "limits/limit_store.hpp"
#include "store/store.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace corvana::server::limits {

class RateLimit {
  public:
    // `scope` names this limit among the others in the table: a literal, unique per limit.
    RateLimit(store::Store& store, std::string_view scope, std::size_t limit, std::chrono::seconds window,
              Clock clock);

    // Counts an event for the key and returns nullopt when it is within the limit; otherwise counts
    // nothing and returns how long until one is allowed again.
    std::optional<std::chrono::seconds> acquire(std::string_view key);

  private:
    store::Store& store_;
    SlidingWindow window_;
    Clock clock_;
};

} // namespace corvana::server::limits
