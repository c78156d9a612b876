#include "cluster/job_scheduler.hpp"

#include "cluster/job_store.hpp"
#include "log.hpp"

#include <exception>

namespace corvana::server::cluster {

JobScheduler::JobScheduler(store::Store& store, Clock clock, std::string node_id)
    : store_(store), clock_(std::move(clock)), node_id_(std::move(node_id)) {}

void JobScheduler::add(std::string name, std::chrono::seconds every, std::function<void()> work) {
    const std::scoped_lock lock{mutex_};
    jobs_.push_back({std::move(name), every, std::move(work)});
}

void JobScheduler::run_due() {
    const std::scoped_lock lock{mutex_};
    const auto now = to_unix_seconds(clock_());
    const auto claimed = store_.write([&](store::Database& db) {
        std::vector<const Job*> mine;
        for (const auto& job : jobs_) {
            if (claim_job(db, job.name, node_id_, now, now + job.every.count())) {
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
