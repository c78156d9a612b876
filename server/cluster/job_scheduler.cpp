/*
 * Keeps a list of jobs, each with a function that computes its next due time, and runs those this
 * node claims. run_due first claims in one transaction and runs the work after it, so no
 * transaction is held open by a job.
 */
#include "cluster/job_scheduler.hpp"

#include "cluster/job_store.hpp"
#include "log.hpp"

#include <exception>

namespace corvana::server::cluster {

JobScheduler::JobScheduler(store::Store& store, Clock clock, std::string node_id)
    : store_(store), clock_(std::move(clock)), node_id_(std::move(node_id)) {}

std::int64_t next_daily(std::int64_t now, std::chrono::minutes time_of_day, std::chrono::seconds utc_offset) {
    constexpr std::int64_t day = std::int64_t{24} * 60 * 60;
    const auto local = now + utc_offset.count();
    // Local midnight; the double remainder keeps it right for negative times too. With now 100000,
    // offset 28800 and 09:00, local is 128800, today 86400 and due 118800; that has passed, so the
    // result is 205200 - 28800 = 176400.
    const auto today = local - (((local % day) + day) % day);
    auto due = today + std::chrono::duration_cast<std::chrono::seconds>(time_of_day).count();
    if (due <= local) {
        due += day;
    }
    return due - utc_offset.count();
}

void JobScheduler::add(std::string name, std::chrono::seconds every, std::function<void()> work) {
    const std::scoped_lock lock{mutex_};
    jobs_.push_back(
        {std::move(name), [every](std::int64_t now) { return now + every.count(); }, true, std::move(work)});
}

void JobScheduler::add_daily(std::string name, std::chrono::minutes time_of_day,
                             std::chrono::seconds utc_offset, std::function<void()> work) {
    const std::scoped_lock lock{mutex_};
    jobs_.push_back(
        {std::move(name),
         [time_of_day, utc_offset](std::int64_t now) { return next_daily(now, time_of_day, utc_offset); },
         false, std::move(work)});
}

void JobScheduler::run_due() {
    // Held while the work runs, which keeps the Job pointers valid against a push_back; a job must
    // therefore not call add, add_daily or run_due on this scheduler.
    const std::scoped_lock lock{mutex_};
    const auto now = to_unix_seconds(clock_());
    const auto claimed = store_.write([&](store::Database& db) {
        std::vector<const Job*> mine;
        for (const auto& job : jobs_) {
            const auto next = job.next_due(now);
            if (claim_job(db, job.name, node_id_, now, next, job.first_due_at_once ? 0 : next)) {
                mine.push_back(&job);
            }
        }
        return mine;
    });
    for (const auto* job : claimed) {
        try {
            job->work();
        } catch (const std::exception& error) {
            log::error("scheduled job " + job->name + ": " + error.what());
        }
    }
}

} // namespace corvana::server::cluster
