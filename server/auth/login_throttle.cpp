#include "auth/login_throttle.hpp"

#include "auth/random.hpp"

#include <algorithm>

namespace corvana::server::auth {

namespace {

// An address is at most an IPv6 text; anything longer is cut so that keys stay small.
constexpr std::size_t max_address_key = 64;

} // namespace

LoginThrottle::LoginThrottle(ThrottleLimits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {
    limits_.per_account = std::max<std::size_t>(limits_.per_account, 1);
    limits_.per_address = std::max<std::size_t>(limits_.per_address, 1);
}

std::string LoginThrottle::account_key(std::string_view username) {
    // Usernames come straight from the request: a digest keeps every key 32 bytes long.
    const auto digest = sha256(username);
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

std::optional<std::chrono::seconds> LoginThrottle::wait_for(const Table& table, const std::string& key,
                                                            std::size_t limit, TimePoint now) const {
    const auto it = table.find(key);
    if (it == table.end() || it->second.size() < limit) {
        return std::nullopt;
    }
    const auto free_at = it->second.front() + limits_.window;
    if (free_at <= now) {
        return std::nullopt;
    }
    return std::max(std::chrono::ceil<std::chrono::seconds>(free_at - now), std::chrono::seconds(1));
}

std::optional<std::chrono::seconds> LoginThrottle::retry_after(std::string_view username,
                                                               std::string_view address) {
    const auto now = clock_();
    const std::scoped_lock lock{mutex_};
    const auto account = wait_for(accounts_, account_key(username), limits_.per_account, now);
    const auto from_address =
        wait_for(addresses_, std::string(address.substr(0, max_address_key)), limits_.per_address, now);
    if (account && from_address) {
        return std::max(*account, *from_address);
    }
    return account ? account : from_address;
}

void LoginThrottle::add(Table& table, const std::string& key, std::size_t limit, TimePoint now) {
    auto& failures = table[key];
    // Drop what has left the window, then keep only the newest `limit` times.
    std::erase_if(failures, [&](TimePoint time) { return time + limits_.window <= now; });
    failures.push_back(now);
    if (failures.size() > limit) {
        failures.erase(failures.begin(), failures.end() - static_cast<std::ptrdiff_t>(limit));
    }
    if (table.size() > limits_.max_keys) {
        sweep(table, now);
    }
    if (table.size() > limits_.max_keys) {
        // Still full of live keys: forget the ones whose last failure is oldest, never this one.
        std::vector<std::pair<TimePoint, const std::string*>> by_age;
        by_age.reserve(table.size());
        for (const auto& [name, times] : table) {
            if (name != key) {
                by_age.emplace_back(times.back(), &name);
            }
        }
        const auto excess = static_cast<std::ptrdiff_t>(table.size() - limits_.max_keys);
        std::nth_element(by_age.begin(), by_age.begin() + excess, by_age.end());
        std::vector<std::string> doomed;
        for (auto it = by_age.begin(); it != by_age.begin() + excess; ++it) {
            doomed.push_back(*it->second);
        }
        for (const auto& name : doomed) {
            table.erase(name);
        }
    }
}

void LoginThrottle::sweep(Table& table, TimePoint now) {
    std::erase_if(table, [&](const auto& entry) { return entry.second.back() + limits_.window <= now; });
}

void LoginThrottle::record_failure(std::string_view username, std::string_view address) {
    const auto now = clock_();
    const std::scoped_lock lock{mutex_};
    add(accounts_, account_key(username), limits_.per_account, now);
    add(addresses_, std::string(address.substr(0, max_address_key)), limits_.per_address, now);
    if (now >= next_sweep_) {
        sweep(accounts_, now);
        sweep(addresses_, now);
        next_sweep_ = now + limits_.window;
    }
}

void LoginThrottle::record_success(std::string_view username) {
    const std::scoped_lock lock{mutex_};
    accounts_.erase(account_key(username));
}

std::size_t LoginThrottle::size() const {
    const std::scoped_lock lock{mutex_};
    return accounts_.size() + addresses_.size();
}

} // namespace corvana::server::auth
