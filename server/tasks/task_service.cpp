/*
 * Runs queued work on worker threads and records its course in the database. start() commits a
 * pending row and queues the work under the row's id; serve() takes it from the queue, and run()
 * marks the row running and then done or failed. `mutex_` guards the queue and the stop flag, and
 * is not held during database calls or the work.
 */
#include "tasks/task_service.hpp"

#include "auth/random.hpp"
#include "domain_error.hpp"
#include "log.hpp"
#include "tasks/task_store.hpp"

namespace corvana::server::tasks {

namespace {

constexpr const char* work_failed = "任务执行失败，请稍后重试";

} // namespace

TaskService::TaskService(store::Store& store, Clock clock, TaskOptions options)
    : store_(store), clock_(std::move(clock)), node_(auth::random_hex(8)) {
    // `node_` is drawn afresh for each service, so unfinished rows with another value are not this
    // one's. This comes before any worker starts.
    const auto failed = store_.write([&](store::Database& db) {
        return fail_unfinished_elsewhere(db, node_, interrupted_by_restart, now());
    });
    if (failed > 0) {
        log::info("background tasks: " + std::to_string(failed) +
                  " left unfinished by a restart marked failed");
    }
    // With 0 workers queued tasks would never run, so 0 becomes 1.
    const auto count = std::max<std::size_t>(options.workers, 1);
    workers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        workers_.emplace_back([this] { serve(); });
    }
}

TaskService::~TaskService() {
    {
        // Setting the flag under the mutex keeps a worker from missing the wake-up between its
        // check and its sleep. Work in progress is not interrupted: join() waits for it.
        const std::scoped_lock lock{mutex_};
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) {
        worker.join();
    }
}

std::int64_t TaskService::start(auth::TenantId tenant, std::string_view kind, Work work) {
    // The row is committed before the work is queued, so a worker finds it; if the write throws,
    // nothing is queued.
    const auto id =
        store_.write([&](store::Database& db) { return insert_task(db, tenant, kind, node_, now()); });
    {
        const std::scoped_lock lock{mutex_};
        queue_.emplace_back(id, std::move(work));
    }
    wake_.notify_one();
    return id;
}

std::int64_t TaskService::refuse(auth::TenantId tenant, std::string_view kind, std::string_view error) {
    return store_.write(
        [&](store::Database& db) { return insert_failed_task(db, tenant, kind, error, now()); });
}

Task TaskService::find(const auth::Caller& caller, std::int64_t id) {
    auto task = store_.read([&](store::Database& db) { return find_task(db, caller.tenant(), id); });
    if (!task) {
        throw DomainError(Failure::not_found, unknown_task);
    }
    return std::move(*task);
}

void TaskService::serve() {
    for (;;) {
        std::pair<std::int64_t, Work> next;
        {
            std::unique_lock lock{mutex_};
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        run(next.first, next.second);
    }
}

void TaskService::run(std::int64_t id, const Work& work) {
    try {
        if (!store_.write([&](store::Database& db) { return mark_running(db, id, now()); })) {
            return; // failed meanwhile by a process that started after this one
        }
        TaskStatus status = TaskStatus::done;
        std::string payload;
        std::string error;
        try {
            // The text is inserted unescaped, so `work` must return valid JSON: [1,2] gives
            // {"result":[1,2]}.
            payload = "{\"result\":" + work() + "}";
        } catch (const DomainError& refused) {
            status = TaskStatus::failed;
            error = refused.what();
        } catch (const std::exception& unexpected) {
            log::error("background task " + std::to_string(id) + ": " + unexpected.what());
            status = TaskStatus::failed;
            error = work_failed;
        }
        // Changes nothing if another process has failed the task meanwhile; the result is then
        // dropped.
        store_.write([&](store::Database& db) { mark_finished(db, id, status, payload, error, now()); });
    } catch (const std::exception& unexpected) {
        // The database refused the task's own bookkeeping; the next start fails it.
        log::error("background task " + std::to_string(id) + ": " + unexpected.what());
    }
}

} // namespace corvana::server::tasks
