/*
 * Supplies the current time as a callable and turns Unix seconds into text in two ways. iso_time
 * reads the process's local time zone and writes its offset, while tenant_time_text applies
 * tenant_utc_offset and writes none, so the two can show different hours for one instant. Both
 * return an empty string when the calendar conversion fails.
 */
#include "clock.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <utility>

namespace corvana::server {

Clock system_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

std::int64_t to_unix_seconds(TimePoint time) {
    // The cast truncates toward zero: 1.9 s gives 1 and -1.9 s gives -1.
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

namespace {

// `value` (not negative) in `width` digits or more, zero-padded, after `at`; returns the end.
char* put_digits(char* at, long value, int width) {
    char digits[24];
    const auto* const end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    // Pads only: 7 at width 2 becomes "07", while 12345 at width 4 keeps all five digits.
    for (auto length = end - digits; length < width; ++length) {
        *at++ = '0';
    }
    return std::copy(static_cast<const char*>(digits), end, at);
}

} // namespace

// Written digit by digit rather than by snprintf: lists write one per row, a thousand rows at a time.
std::string iso_time(std::int64_t unix_seconds) {
    const auto seconds = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    const long offset_minutes = local.tm_gmtoff / 60;
    // The sign is written from offset_minutes, because -30 / 60 is 0 and would lose it; -210 gives
    // "-03:30".
    const long offset = std::labs(offset_minutes);
    std::array<char, 48> text{};
    char* at = text.data();
    const long year = local.tm_year + 1900L;
    if (year < 0) {
        *at++ = '-';
    }
    // The minus sign takes one of the four places, so year -5 reads "-005".
    at = put_digits(at, std::labs(year), year < 0 ? 3 : 4);
    for (const auto& [separator, value] :
         {std::pair{'-', local.tm_mon + 1}, std::pair{'-', local.tm_mday}, std::pair{'T', local.tm_hour},
          std::pair{':', local.tm_min}, std::pair{':', local.tm_sec}}) {
        *at++ = separator;
        at = put_digits(at, value, 2);
    }
    *at++ = offset_minutes < 0 ? '-' : '+';
    at = put_digits(at, offset / 60, 2);
    *at++ = ':';
    at = put_digits(at, offset % 60, 2);
    return {text.data(), at};
}

std::string tenant_time_text(std::int64_t unix_seconds) {
    // Shifting first makes gmtime_r's UTC fields read as the tenant's wall clock, whatever the
    // host's zone.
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
