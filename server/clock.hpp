// Time as the server sees it: an injectable clock, and the one format for times in answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corvana::server {

using TimePoint = std::chrono::system_clock::time_point;

// Where "now" comes from; tests pass a clock they can move.
using Clock = std::function<TimePoint()>;

Clock system_clock();

// Times are stored as whole seconds since the Unix epoch.
std::int64_t to_unix_seconds(TimePoint time);

// ISO 8601 in the server's local time with its UTC offset: "2025-03-01T09:30:00+08:00". Clients
// show the first 16 or 19 characters, so the local wall-clock time is what they see.
std::string iso_time(std::int64_t unix_seconds);

// Tenants have no time zone of their own yet: all keep China Standard Time (Asia/Shanghai, UTC+8
// without daylight saving). Their cron expressions, daily jobs and the times in answers are on it.
inline constexpr std::chrono::hours tenant_utc_offset{8};

// "2025-03-01 09:30:00" on the tenants' clock.
std::string tenant_time_text(std::int64_t unix_seconds);

} // namespace corvana::server
