/*
 * Remembers when each key's admitted events happened and refuses a new one while the window is
 * full. acquire() does everything under one mutex: a sweep at most once per window, then trimming
 * the key's own times, then recording or refusing.
 */
#include "rate_limit.hpp"

#include <algorithm>

namespace corvana::server {

RateLimit::RateLimit(std::size_t limit, std::chrono::seconds window, Clock clock, std::size_t max_keys)
    : limit_(std::max<std::size_t>(limit, 1)), window_(window), clock_(std::move(clock)),
      max_keys_(std::max<std::size_t>(max_keys, 1)) {}

void RateLimit::sweep(TimePoint now) {
    std::erase_if(times_, [&](const auto& entry) {
        return entry.second.empty() || entry.second.back() + window_ <= now;
    });
    next_sweep_ = now + window_;
}

std::optional<std::chrono::seconds> RateLimit::acquire(std::string_view key) {
    const auto now = clock_();
    const std::scoped_lock lock{mutex_};
    if (now >= next_sweep_) {
        sweep(now);
    }
    auto found = times_.find(std::string(key));
    if (found != times_.end()) {
        auto& times = found->second;
        std::erase_if(times, [&](TimePoint time) { return time + window_ <= now; });
        if (times.size() >= limit_) {
            // The oldest time frees the next slot: with limit 3, window 60 s and times 0, 10 and
            // 20, a call at 45 waits 60 - 45 = 15 s.
            const auto wait = std::chrono::ceil<std::chrono::seconds>(times.front() + window_ - now);
            return std::max(wait, std::chrono::seconds(1));
        }
        times.push_back(now);
        return std::nullopt;
    }
    if (times_.size() >= max_keys_) {
        // back() is valid because no list stays empty: one trimmed to nothing takes the new time
        // at once, limit_ being at least 1.
        const auto stalest = std::min_element(times_.begin(), times_.end(), [](const auto& a, const auto& b) {
            return a.second.back() < b.second.back();
        });
        times_.erase(stalest);
    }
    times_.emplace(std::string(key), std::vector<TimePoint>{now});
    return std::nullopt;
}

} // namespace corvana::server
