// Slows down password guessing: after too many failed sign-ins within a window, for one account or
// from one client address, further attempts are refused until the oldest counted failure leaves the
// window.
//
// The failures are counted in the database (limits/), so guesses spread over several server nodes
// count together. Attempts that run at the same moment may each pass the check before any of them
// is recorded, so a burst can get a few more tries than the limit (at most one per handler thread).
// Methods block on the database: call them from a worker thread.
#pragma once

#include "clock.hpp"
#include "limits/limit_store.hpp"
#include "store/store.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::auth {

struct ThrottleLimits {
    std::size_t per_account = 5;  // failures for one username
    std::size_t per_address = 20; // failures from one client address, over all usernames
    std::chrono::seconds window{std::chrono::minutes(15)};
};

class LoginThrottle {
  public:
    LoginThrottle(store::Store& store, ThrottleLimits limits, Clock clock);

    // How long until an attempt for this username from this address is allowed again; nullopt when
    // it is allowed now.
    std::optional<std::chrono::seconds> retry_after(std::string_view username, std::string_view address);

    void record_failure(std::string_view username, std::string_view address);

    // A successful sign-in forgets the account's failures (the address keeps its count).
    void record_success(std::string_view username);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    limits::SlidingWindow accounts_;
    limits::SlidingWindow addresses_;
    Clock clock_;
};

} // namespace corvana::server::auth
