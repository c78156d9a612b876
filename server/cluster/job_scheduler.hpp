// Jobs that must run once over all the server nodes of a database, not once per node: each node
// checks every few seconds which jobs are due, and runs those whose run it claimed in the database.
// A job whose node dies while running it runs again when it is next due.
#pragma once

#include "clock.hpp"
#include "store/store.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvana::server::cluster {

// The next time after `now` (Unix seconds) that the clock of a zone `utc_offset` ahead of UTC shows
// `time_of_day`.
std::int64_t next_daily(std::int64_t now, std::chrono::minutes time_of_day, std::chrono::seconds utc_offset);

class JobScheduler {
  public:
    JobScheduler(store::Store& store, Clock clock, std::string node_id);

    // `name` is the job's key over all nodes and versions: keep it once released. The first run is
    // due at once.
    void add(std::string name, std::chrono::seconds every, std::function<void()> work);
    // A job due every day at `time_of_day` on the clock of the zone `utc_offset` ahead of UTC; the
    // first run is the next such time. A day missed while no node ran is caught up once.
    void add_daily(std::string name, std::chrono::minutes time_of_day, std::chrono::seconds utc_offset,
                   std::function<void()> work);

    // Claims the due jobs no other node claimed first and runs them, in the order added. A job that
    // fails is logged; the others still run. Blocks: call it from a worker thread.
    void run_due();

    // The node that claims the jobs: jobs that claim runs of their own claim them for it too.
    const std::string& node_id() const { return node_id_; }

  private:
    struct Job {
        std::string name;
        std::function<std::int64_t(std::int64_t now)> next_due; // after a run at `now`
        bool first_due_at_once = true;
        std::function<void()> work;
    };

    store::Store& store_;
    Clock clock_;
    std::string node_id_;
    std::mutex mutex_; // guards jobs_, and runs one round at a time
    std::vector<Job> jobs_;
};

} // namespace corvana::server::cluster
