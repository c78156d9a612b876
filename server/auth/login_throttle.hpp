// Slows down password guessing: after too many failed sign-ins within a window, for one account or
// from one client address, further attempts are refused until the oldest counted failure leaves the
// window.
//
// State is in memory and bounded: each key keeps at most its limit of failure times, keys whose
// failures have all left the window are swept, and past `max_keys` the stalest keys go first.
// Attempts that run at the same moment may each pass the check before any of them is recorded, so
// a burst can get a few more tries than the limit (at most one per handler thread).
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

namespace corvana::server::auth {

struct ThrottleLimits {
    std::size_t per_account = 5;  // failures for one username
    std::size_t per_address = 20; // failures from one client address, over all usernames
    std::chrono::seconds window{std::chrono::minutes(15)};
    std::size_t max_keys = 10'000; // per kind of key
};

class LoginThrottle {
  public:
    LoginThrottle(ThrottleLimits limits, Clock clock);

    // How long until an attempt for this username from this address is allowed again; nullopt when
    // it is allowed now.
    std::optional<std::chrono::seconds> retry_after(std::string_view username, std::string_view address);

    void record_failure(std::string_view username, std::string_view address);

    // A successful sign-in forgets the account's failures (the address keeps its count).
    void record_success(std::string_view username);

    // Keys currently held, for tests of the bound.
    std::size_t size() const;

  private:
    using Failures = std::vector<TimePoint>; // oldest first, at most the limit
    using Table = std::unordered_map<std::string, Failures>;

    std::optional<std::chrono::seconds> wait_for(const Table& table, const std::string& key,
                                                 std::size_t limit, TimePoint now) const;
    void add(Table& table, const std::string& key, std::size_t limit, TimePoint now);
    void sweep(Table& table, TimePoint now);
    static std::string account_key(std::string_view username);

    ThrottleLimits limits_;
    Clock clock_;
    mutable std::mutex mutex_;
    Table accounts_;
    Table addresses_;
    TimePoint next_sweep_{};
};

} // namespace corvana::server::auth
