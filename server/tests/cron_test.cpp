// Cron expressions: when each comes due next on a zone's clock, and how a faulty one is refused.
#include "cluster/cron.hpp"
#include "domain_error.hpp"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace corvana::server::testing {
namespace {

using cluster::CronSchedule;
using std::chrono::hours;

// "YYYY-MM-DD HH:MM[:SS]" on the clock of a zone `offset` ahead of UTC, as Unix seconds.
std::int64_t unix_of(const std::string& local, hours offset) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    EXPECT_GE(std::sscanf(local.c_str(), "%d-%u-%u %d:%d:%d", &year, &month, &day, &hour, &minute, &second),
              5);
    const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                                     std::chrono::day{day}};
    const auto seconds = date.time_since_epoch() + hours{hour} + std::chrono::minutes{minute} +
                         std::chrono::seconds{second} - offset;
    return std::chrono::duration_cast<std::chrono::seconds>(seconds).count();
}

// The same back, to the minute; "never" for none.
std::string local_of(std::optional<std::int64_t> time, hours offset) {
    if (!time) {
        return "never";
    }
    const std::chrono::sys_seconds instant{std::chrono::seconds{*time} + offset};
    const auto day = std::chrono::floor<std::chrono::days>(instant);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{instant - day};
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02u %02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
    return text.data();
}

TEST(CronTest, NextRunIsTheFirstMatchingMinuteStrictlyAfter) {
    const hours shanghai{8};
    const hours utc{0};
    struct Case {
        const char* cron;
        hours offset;
        const char* after;
        const char* next;
    };
    const Case cases[] = {
        // plain times; a run at the very minute is not "after"
        {"0 9 * * *", shanghai, "2026-12-16 08:59:59", "2026-12-16 09:00"},
        {"0 9 * * *", shanghai, "2026-12-16 09:00:00", "2026-12-17 09:00"},
        {"0 0 1 1 *", shanghai, "2026-12-31 23:59:30", "2027-01-01 00:00"},
        // lists, ranges and steps
        {"*/30 * * * *", shanghai, "2026-12-16 09:10", "2026-12-16 09:30"},
        {"1-10/3 * * * *", shanghai, "2026-12-16 09:02", "2026-12-16 09:04"},
        {"1-10/3 * * * *", shanghai, "2026-12-16 09:10", "2026-12-16 10:01"},
        {"0,30 8-10 * * *", shanghai, "2026-12-16 10:30", "2026-12-17 08:00"},
        {"0 */6 * * *", shanghai, "2026-12-16 13:00", "2026-12-16 18:00"},
        {"0 9 * * 1,3,5", shanghai, "2026-12-16 09:00", "2026-12-18 09:00"}, // Wednesday → Friday
        // Sunday is 0 and 7, also at the end of a range
        {"0 8 * * 0", shanghai, "2026-12-16 09:00", "2026-12-20 08:00"},
        {"0 8 * * 7", shanghai, "2026-12-16 09:00", "2026-12-20 08:00"},
        {"0 8 * * 6-7", shanghai, "2026-12-19 09:00", "2026-12-20 08:00"},
        // both day fields restricted: either matches (the 13th or a Friday) ...
        {"0 0 13 * 5", shanghai, "2026-12-16 00:00", "2026-12-18 00:00"},
        {"0 0 13 * 5", shanghai, "2027-01-09 00:00", "2027-01-13 00:00"},
        // ... one of them beginning with "*": both must (an odd day that is a Monday)
        {"0 0 */2 * 1", shanghai, "2026-12-22 00:00", "2027-01-11 00:00"},
        // month ends and leap days
        {"0 0 31 * *", shanghai, "2026-04-01 00:00", "2026-05-31 00:00"},
        {"0 12 29 2 *", shanghai, "2024-01-01 00:00", "2024-02-29 12:00"},
        {"0 12 29 2 *", shanghai, "2027-03-01 00:00", "2028-02-29 12:00"},
        {"0 0 31 11 *", shanghai, "2026-01-01 00:00", "never"},
        {"0 0 30 2 *", shanghai, "2026-01-01 00:00", "never"},
        // the zone's clock decides, not UTC's
        {"0 9 * * *", utc, "2026-12-16 08:00", "2026-12-16 09:00"},
        {"0 9 * * *", shanghai, "2026-12-16 08:00", "2026-12-16 09:00"},
        {"0 1 * * *", shanghai, "2026-12-16 00:30", "2026-12-16 01:00"},
        {"0 1 * * 3", shanghai, "2026-12-16 00:30", "2026-12-16 01:00"}, // Tuesday still in UTC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cron) + " after " + c.after);
        const auto schedule = CronSchedule::parse(c.cron);
        EXPECT_EQ(local_of(schedule.next_run(unix_of(c.after, c.offset), c.offset), c.offset), c.next);
    }
}

TEST(CronTest, AFaultyExpressionIsRefusedNamingItsField) {
    struct Case {
        const char* cron;
        const char* detail;
    };
    const Case cases[] = {
        {"0 9 * *", "cron 表达式无效：应为 5 段（分 时 日 月 周），实际为 4 段"},
        {"", "cron 表达式无效：应为 5 段（分 时 日 月 周），实际为 0 段"},
        {"60 * * * *", "cron 表达式无效：第 1 段（分钟）超出范围 0-59"},
        {"0 24 * * *", "cron 表达式无效：第 2 段（小时）超出范围 0-23"},
        {"0 0 0 * *", "cron 表达式无效：第 3 段（日）超出范围 1-31"},
        {"0 0 * 13 *", "cron 表达式无效：第 4 段（月）超出范围 1-12"},
        {"0 0 * * 8", "cron 表达式无效：第 5 段（星期）超出范围 0-7"},
        {"0 0 * 1-99999999999 *", "cron 表达式无效：第 4 段（月）超出范围 1-12"},
        {"0 10-3 * * *", "cron 表达式无效：第 2 段（小时）范围「10-3」起点大于终点"},
        {"*/0 * * * *", "cron 表达式无效：第 1 段（分钟）步长须为正整数：「*/0」"},
        {"0 0 1-5/x * *", "cron 表达式无效：第 3 段（日）步长须为正整数：「1-5/x」"},
        {"5/10 * * * *", "cron 表达式无效：第 1 段（分钟）步长只能用于 * 或范围：「5/10」"},
        {"0 9 * * MON", "cron 表达式无效：第 5 段（星期）格式有误：「MON」"},
        {"0 9,,10 * * *", "cron 表达式无效：第 2 段（小时）格式有误：「」"},
        {"0 -1 * * *", "cron 表达式无效：第 2 段（小时）格式有误：「-1」"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cron);
        try {
            CronSchedule::parse(c.cron);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.failure(), Failure::invalid);
            EXPECT_EQ(error.message(), c.detail);
        }
    }
}

} // namespace
} // namespace corvana::server::testing
