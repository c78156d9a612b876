/*
 * Parses five-field schedules into bit masks and searches them for the next matching minute.
 * CronSchedule::parse() splits the text on blanks and gives each part, with its row of `fields`,
 * to parse_field(), whose mask has bit v set when value v is admitted. next_run() then works on
 * the local clock, asking matches_day() about a day before trying its minutes. Malformed text ends
 * in a DomainError.
 */
#include "cluster/cron.hpp"

#include "domain_error.hpp"

#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace corvana::server::cluster {

namespace {

struct Field {
    int position; // 1-based, as users count the fields
    std::string_view name;
    int low;
    int high;
};

// Rows stand in the order of the expression, since parse() pairs them with its parts by index. Day
// of week admits 7 here, and parse() folds it into 0.
constexpr std::array<Field, 5> fields{{
    {1, "分钟", 0, 59},
    {2, "小时", 0, 23},
    {3, "日", 1, 31},
    {4, "月", 1, 12},
    {5, "星期", 0, 7},
}};

constexpr std::string_view invalid_prefix = "cron 表达式无效：";

// Far enough for every date that exists (29 February comes back within eight years only around
// 2100) while a field combination that never matches still ends quickly.
constexpr int horizon_days = 5 * 366;

[[noreturn]] void refuse(const Field& field, std::string_view fault) {
    throw DomainError(Failure::invalid, std::string(invalid_prefix) + "第 " + std::to_string(field.position) +
                                            " 段（" + std::string(field.name) + "）" + std::string(fault));
}

// Empty parts are kept: "1,,2" gives "1", "" and "2", and a trailing separator gives an empty last
// part, which is why the loop still runs at start == size. The views point into `text`.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find_first_of(separators, start);
        const auto stop = end == std::string_view::npos ? text.size() : end;
        parts.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return parts;
}

// The number must fill the text: "5x", an empty text or a value too large for int gives nullopt. A
// minus sign passes, so callers check for it themselves.
std::optional<int> number_of(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [stopped, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stopped != end) {
        return std::nullopt;
    }
    return value;
}

int bounded_number(const Field& field, std::string_view text, std::string_view item) {
    // Checked before conversion so that signs and letters are reported as bad format, while digits
    // too long for int get the range message below.
    const auto digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits_only) {
        refuse(field, "格式有误：「" + std::string(item) + "」");
    }
    const auto value = number_of(text);
    if (!value || *value < field.low || *value > field.high) {
        refuse(field, "超出范围 " + std::to_string(field.low) + "-" + std::to_string(field.high));
    }
    return *value;
}

// The values one field admits, as bits by value.
std::uint64_t parse_field(const Field& field, std::string_view text) {
    // Items are OR-ed together, so overlaps and repeats do no harm. For minutes, "1-10/3,7" sets
    // bits 1, 4, 7 and 10.
    std::uint64_t bits = 0;
    for (const auto item : split(text, ",")) {
        const auto slash = item.find('/');
        const auto base = item.substr(0, slash);
        int first = field.low;
        int last = field.high;
        if (base != "*") {
            const auto dash = base.find('-');
            first = bounded_number(field, base.substr(0, dash), item);
            last =
                dash == std::string_view::npos ? first : bounded_number(field, base.substr(dash + 1), item);
            if (first > last) {
                refuse(field, "范围「" + std::string(base) + "」起点大于终点");
            }
            if (slash != std::string_view::npos && dash == std::string_view::npos) {
                refuse(field, "步长只能用于 * 或范围：「" + std::string(item) + "」");
            }
        }
        int step = 1;
        if (slash != std::string_view::npos) {
            const auto given = number_of(item.substr(slash + 1));
            // A step of zero would keep the loop below from ever advancing.
            if (!given || *given <= 0) {
                refuse(field, "步长须为正整数：「" + std::string(item) + "」");
            }
            step = *given;
        }
        for (int value = first; value <= last; value += step) {
            bits |= std::uint64_t{1} << value;
        }
    }
    return bits;
}

std::int64_t floor_div(std::int64_t value, std::int64_t by) {
    // Integer division rounds towards zero; this rounds down instead, so -1 by 60 gives -1 and
    // times before the epoch land in the right minute and day.
    const auto quotient = value / by;
    return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

} // namespace

CronSchedule CronSchedule::parse(std::string_view expression) {
    std::vector<std::string_view> parts;
    for (const auto part : split(expression, " \t")) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    if (parts.size() != fields.size()) {
        throw DomainError(Failure::invalid, std::string(invalid_prefix) +
                                                "应为 5 段（分 时 日 月 周），实际为 " +
                                                std::to_string(parts.size()) + " 段");
    }
    std::array<std::uint64_t, 5> bits{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        bits.at(i) = parse_field(fields.at(i), parts.at(i));
    }
    constexpr std::uint64_t sunday_as_seven = std::uint64_t{1} << 7;
    // "5-7" sets bits 5, 6 and 7 and ends as 0, 5 and 6. Without this the seven-bit days_of_week_
    // would drop bit 7, and Sunday with it.
    if ((bits[4] & sunday_as_seven) != 0) {
        bits[4] = (bits[4] & ~sunday_as_seven) | 1U;
    }
    CronSchedule schedule;
    schedule.minutes_ = bits[0];
    schedule.hours_ = bits[1];
    schedule.days_of_month_ = bits[2];
    schedule.months_ = bits[3];
    schedule.days_of_week_ = bits[4];
    schedule.any_day_of_month_ = parts[2].starts_with('*');
    schedule.any_day_of_week_ = parts[4].starts_with('*');
    return schedule;
}

bool CronSchedule::matches_day(std::chrono::sys_days day) const {
    const std::chrono::year_month_day date{day};
    if (!months_.test(static_cast<unsigned>(date.month()))) {
        return false;
    }
    const bool day_of_month = days_of_month_.test(static_cast<unsigned>(date.day()));
    const bool day_of_week = days_of_week_.test(std::chrono::weekday{day}.c_encoding());
    if (!any_day_of_month_ && !any_day_of_week_) {
        return day_of_month || day_of_week;
    }
    return day_of_month && day_of_week;
}

std::optional<std::int64_t> CronSchedule::next_run(std::int64_t after,
                                                   std::chrono::seconds utc_offset) const {
    constexpr std::int64_t minute = 60;
    constexpr std::int64_t day = std::int64_t{24} * 60 * minute;
    // Rounds down to the local minute and adds one, so the result is strictly later than `after`.
    // With after 0 and an offset of 28800 this is 28860: day 0, minute 481, or 08:01.
    const auto local_start = (floor_div(after + utc_offset.count(), minute) + 1) * minute;
    const auto first_day = floor_div(local_start, day);
    auto from_minute = static_cast<int>((local_start - first_day * day) / minute);
    // Only the first day starts part way in; the reset sits in the loop header so that skipped
    // days apply it too.
    for (auto days = first_day; days < first_day + horizon_days; ++days, from_minute = 0) {
        if (!matches_day(std::chrono::sys_days{std::chrono::days{days}})) {
            continue;
        }
        for (int minute_of_day = from_minute; minute_of_day < 24 * 60; ++minute_of_day) {
            if (hours_.test(static_cast<std::size_t>(minute_of_day / 60)) &&
                minutes_.test(static_cast<std::size_t>(minute_of_day % 60))) {
                return days * day + minute_of_day * minute - utc_offset.count();
            }
        }
    }
    return std::nullopt;
}

} // namespace corvana::server::cluster
