#include "clock.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace corvana::server {

Clock system_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

std::int64_t to_unix_seconds(TimePoint time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string iso_time(std::int64_t unix_seconds) {
    const auto seconds = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    const long offset_minutes = local.tm_gmtoff / 60;
    const long offset = std::labs(offset_minutes);
    std::array<char, 40> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      local.tm_sec, offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return length > 0 ? std::string(text.data(), static_cast<std::size_t>(length)) : std::string();
}

std::string tenant_time_text(std::int64_t unix_seconds) {
    const auto seconds =
        static_cast<std::time_t>(unix_seconds + std::chrono::seconds(tenant_utc_offset).count());
    std::tm wall{};
    if (::gmtime_r(&seconds, &wall) == nullptr) {
        return {};
    }
    std::array<char, 32> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", wall.tm_year + 1900,
                      wall.tm_mon + 1, wall.tm_mday, wall.tm_hour, wall.tm_min, wall.tm_sec);
    return length > 0 ? std::string(text.data(), static_cast<std::size_t>(length)) : std::string();
}

} // namespace corvana::server
