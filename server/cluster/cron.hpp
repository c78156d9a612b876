// Five-field cron expressions (minute, hour, day of month, month, day of week) and the next time one
// comes due, free of storage and clocks. Each field is `*`, a number, a range `a-b`, a step over `*`
// or a range (`*/30`, `1-10/3`), or a comma list of these; day of week 0 and 7 are both Sunday. As
// in cron, when both day fields are restricted (neither begins with `*`) a day matches if EITHER
// does, otherwise both must.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvana::server::cluster {

class CronSchedule {
  public:
    // Throws DomainError(Failure::invalid, "cron 表达式无效：…") naming the field at fault.
    static CronSchedule parse(std::string_view expression);

    // The first whole minute strictly after `after` (Unix seconds) that the expression matches on
    // the clock of a zone `utc_offset` ahead of UTC, as Unix seconds; nullopt when none comes within
    // five years (an expression such as "0 0 31 11 *" never does).
    std::optional<std::int64_t> next_run(std::int64_t after, std::chrono::seconds utc_offset) const;

  private:
    CronSchedule() = default;
    bool matches_day(std::chrono::sys_days day) const;

    std::bitset<60> minutes_;
    std::bitset<24> hours_;
    std::bitset<32> days_of_month_; // 1..31
    std::bitset<13> months_;        // 1..12
    std::bitset<7> days_of_week_;   // 0 (Sunday)..6
    bool any_day_of_month_ = false;
    bool any_day_of_week_ = false;
};

} // namespace corvana::server::cluster
