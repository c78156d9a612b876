// What the recogniser built from a tenant's stored data, kept with the version of the data it was
// built from: an entry answers only for that version. The most recently used `capacity` tenants
// stay. Safe to share between threads; values are immutable once kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace corvana::server::intents {

template <typename Value, typename Version> class TenantCache {
  public:
    explicit TenantCache(std::size_t capacity) : capacity_(capacity) {}

    // The tenant's value when it was built from `version`; null otherwise.
    std::shared_ptr<const Value> find(std::int64_t tenant, const Version& version) {
        const std::scoped_lock lock{mutex_};
        const auto cached = entries_.find(tenant);
        if (cached == entries_.end() || !(cached->second.version == version)) {
            return nullptr;
        }
        cached->second.last_used = ++uses_;
        return cached->second.value;
    }

    void keep(std::int64_t tenant, const Version& version, std::shared_ptr<const Value> value) {
        const std::scoped_lock lock{mutex_};
        entries_[tenant] = {version, std::move(value), ++uses_};
        if (entries_.size() > capacity_) {
            entries_.erase(std::ranges::min_element(
                entries_, {}, [](const auto& entry) { return entry.second.last_used; }));
        }
    }

    void forget(std::int64_t tenant) {
        const std::scoped_lock lock{mutex_};
        entries_.erase(tenant);
    }

  private:
    struct Entry {
        Version version{};
        std::shared_ptr<const Value> value;
        std::uint64_t last_used = 0;
    };

    std::size_t capacity_;
    std::mutex mutex_;
    std::unordered_map<std::int64_t, Entry> entries_;
    std::uint64_t uses_ = 0;
};

} // namespace corvana::server::intents
