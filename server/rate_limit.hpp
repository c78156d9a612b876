// Counting events per key (a client address, a phone number) in a sliding window, to refuse
// floods of requests that anyone may make.
//
// State is in memory and bounded: each key keeps at most its limit of times, keys whose times
// have all left the window are swept, and past `max_keys` the stalest key goes first.
#pragma once

#include "clock.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvana::server {

class RateLimit {
  public:
    RateLimit(std::size_t limit, std::chrono::seconds window, Clock clock, std::size_t max_keys = 10'000);

    // Counts an event for the key and returns nullopt when it is within the limit; otherwise counts
    // nothing and returns how long until one is allowed again.
    std::optional<std::chrono::seconds> acquire(std::string_view key);

  private:
    void sweep(TimePoint now);

    std::size_t limit_;
    std::chrono::seconds window_;
    Clock clock_;
    std::size_t max_keys_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<TimePoint>> times_; // oldest first
    TimePoint next_sweep_{};
};

} // namespace corvana::server
