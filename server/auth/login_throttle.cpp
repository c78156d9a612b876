/*
 * Counts failed sign-ins in two sliding windows, one keyed by account and one by client address,
 * and reports how long an attempt must wait. The caller asks retry_after before checking a
 * password and then reports the outcome with record_failure or record_success. Both windows live
 * in the store under separate scopes, so their keys cannot mix.
 */
#include "auth/login_throttle.hpp"

#include "auth/random.hpp"

#include <algorithm>

namespace corvana::server::auth {

namespace {

// An address is at most an IPv6 text; anything longer is cut so that keys stay small.
constexpr std::size_t max_address_key = 64;

// Usernames come straight from the request: a digest keeps every key the same short length.
std::string account_key(std::string_view username) {
    return to_hex(sha256(username));
}

std::string_view address_key(std::string_view address) {
    return address.substr(0, max_address_key);
}

} // namespace

LoginThrottle::LoginThrottle(store::Store& store, ThrottleLimits limits, Clock clock)
    : store_(store), accounts_{"login_account", std::max<std::size_t>(limits.per_account, 1), limits.window},
      addresses_{"login_address", std::max<std::size_t>(limits.per_address, 1), limits.window},
      clock_(std::move(clock)) {}

std::optional<std::chrono::seconds> LoginThrottle::retry_after(std::string_view username,
                                                               std::string_view address) {
    // The clock is read once, so both windows are judged at the same moment.
    const auto at = now();
    return store_.read([&](store::Database& db) {
        const auto account = limits::wait_for(db, accounts_, account_key(username), at);
        const auto from_address = limits::wait_for(db, addresses_, address_key(address), at);
        if (account && from_address) {
            // Both limits must have cleared, so the longer wait counts: 40 s and 300 s give 300 s.
            return std::optional(std::max(*account, *from_address));
        }
        // At most one of the two is set here, and neither means the attempt may go ahead.
        return account ? account : from_address;
    });
}

void LoginThrottle::record_failure(std::string_view username, std::string_view address) {
    const auto at = now();
    store_.write([&](store::Database& db) {
        limits::record(db, accounts_, account_key(username), at);
        limits::record(db, addresses_, address_key(address), at);
    });
}

void LoginThrottle::record_success(std::string_view username) {
    store_.write([&](store::Database& db) { limits::forget(db, accounts_.scope, account_key(username)); });
}

} // namespace corvana::server::auth
