// Background tasks: long work that a request starts and then follows through GET /tasks/{id}. The
// work runs on a small fixed pool of worker threads of this service, pending → running → done (the
// payload {"result": …}) or failed (the error). Threads are joined when the service goes; a task
// still queued then stays pending, and the next process to start fails it with
// `interrupted_by_restart`, as it does a task that was running.
//
// Every process fails the unfinished tasks of the processes before it when it starts. With several
// nodes over one database, a node that starts while another is training fails that node's task as
// well; the page then shows the reason and the administrator trains again.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "store/store.hpp"
#include "tasks/records.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvana::server::tasks {

inline constexpr const char* unknown_task = "任务不存在";
inline constexpr const char* interrupted_by_restart = "服务重启，任务中断";

struct TaskOptions {
    // How many tasks run at once; the others wait their turn.
    std::size_t workers = 2;
};

class TaskService {
  public:
    // The work of a task: answers its result as JSON text. A DomainError's message becomes the
    // task's error; any other exception a general one (and the log tells what it was).
    using Work = std::function<std::string()>;

    // Fails the tasks that earlier processes left unfinished, then starts the workers.
    TaskService(store::Store& store, Clock clock, TaskOptions options = {});
    ~TaskService();
    TaskService(const TaskService&) = delete;
    TaskService& operator=(const TaskService&) = delete;

    // Records a pending task of the tenant and queues its work; its id.
    std::int64_t start(auth::TenantId tenant, std::string_view kind, Work work);
    // Records a task that fails at once with `error` (work this server cannot do); its id.
    std::int64_t refuse(auth::TenantId tenant, std::string_view kind, std::string_view error);

    // Failure::not_found (unknown_task) for a task the caller's tenant does not have.
    Task find(const auth::Caller& caller, std::int64_t id);

  private:
    void serve();
    void run(std::int64_t id, const Work& work);
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
    std::string node_; // this process, as the tasks it runs record it
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::int64_t, Work>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace corvana::server::tasks
