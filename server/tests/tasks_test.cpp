// Background tasks: work on the service's own threads ending done with its result or failed with
// its reason, tasks that a restart cut off, and what another tenant reaches of them.
#include "accounts_fixture.hpp"
#include "domain_error.hpp"
#include "tasks/task_service.hpp"
#include "tasks/task_store.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace corvana::server::testing {
namespace {

using http::Status;
using nlohmann::json;
using tasks::Task;
using tasks::TaskService;
using tasks::TaskStatus;

// The tests run TaskServices of their own on the test server's store, so a task started or refused
// by one of them can also be read through the server's API.
class TasksTest : public TenantApiTest {
  protected:
    store::Store& store() { return server.services().store; }

    // The task once it has ended (or, after a few seconds, as it is then, with a failure).
    static Task finished(TaskService& service, const auth::Caller& caller, std::int64_t id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The task is looked up before the time is checked, so at least one lookup is made. On a
        // time-out the failure is recorded without throwing, and the caller's own checks still run
        // on the unfinished task and show its state.
        for (;;) {
            auto task = service.find(caller, id);
            if (task.status != TaskStatus::pending && task.status != TaskStatus::running) {
                return task;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "task " << id << " did not end";
                return task;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(TasksTest, WorkEndsDoneWithItsResultOrFailedWithItsReason) {
    struct Case {
        const char* what;
        TaskService::Work work;
        TaskStatus status;
        std::string payload;
        std::string error;
    };
    // The work returns JSON text, which goes into the payload as it is: `{"accuracy":0.9}` becomes
    // `{"result":{"accuracy":0.9}}`, not a quoted string. A DomainError's message is kept for the
    // user, while any other exception is replaced by a general sentence, so that the path in "disk
    // full at /var/lib" does not show.
    const Case cases[] = {
        {"a result", [] { return std::string(R"({"accuracy":0.9})"); }, TaskStatus::done,
         R"({"result":{"accuracy":0.9}})", ""},
        {"a refusal", []() -> std::string { throw DomainError(Failure::invalid, "样本不足"); },
         TaskStatus::failed, "", "样本不足"},
        {"a fault", []() -> std::string { throw std::runtime_error("disk full at /var/lib"); },
         TaskStatus::failed, "", "任务执行失败，请稍后重试"},
    };
    TaskService service{store(), system_clock(), {.workers = 2}};
    const auto caller = caller_of(admin);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = service.start(tenant, "test", c.work);
        const auto task = finished(service, caller, id);
        EXPECT_EQ(task.status, c.status);
        EXPECT_EQ(task.payload, c.payload);
        EXPECT_EQ(task.error, c.error) << "the reason a user reads, never the internal one";
        EXPECT_EQ(task.kind, "test");
    }
}

TEST_F(TasksTest, MoreTasksThanWorkersWaitTheirTurnAndAllRun) {
    // With a single worker and 20 ms of sleep per task, later tasks are queued while an earlier
    // one runs. Four tasks need about 80 ms, far below the deadline in `finished`.
    TaskService service{store(), system_clock(), {.workers = 1}};
    constexpr int count = 4;
    std::vector<std::int64_t> ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i) {
        // `i` is captured by value because the work may run after the loop has moved on. Each task
        // returns its own number, so the payload shows that the result was stored under the right
        // id.
        ids.push_back(service.start(tenant, "test", [i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return std::to_string(i);
        }));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto task = finished(service, caller_of(admin), ids[i]);
        EXPECT_EQ(task.status, TaskStatus::done);
        EXPECT_EQ(task.payload, R"({"result":)" + std::to_string(i) + "}");
    }
}

TEST_F(TasksTest, ARestartFailsTheTasksItCutOffAndLeavesFinishedOnesAlone) {
    // The rows are written directly through the task store, so no worker is behind them, just as
    // after a process has stopped: one still waiting, one running, one finished.
    const auto rows = store().write([&](store::Database& db) {
        const auto pending = tasks::insert_task(db, tenant, "test", "gone", 1);
        const auto running = tasks::insert_task(db, tenant, "test", "gone", 1);
        tasks::mark_running(db, running, 2);
        const auto done = tasks::insert_task(db, tenant, "test", "gone", 1);
        tasks::mark_running(db, done, 2);
        tasks::mark_finished(db, done, TaskStatus::done, R"({"result":1})", "", 3);
        return std::array{pending, running, done};
    });

    // The constructor does the clearing up: the checks follow at once, without polling, so the
    // unfinished tasks must have failed by the time it returns.
    TaskService restarted{store(), system_clock()};
    const auto caller = caller_of(admin);
    for (const auto id : {rows[0], rows[1]}) {
        const auto task = restarted.find(caller, id);
        EXPECT_EQ(task.status, TaskStatus::failed);
        EXPECT_EQ(task.error, "服务重启，任务中断");
    }
    // Only pending and running tasks may be changed; a finished one keeps its status.
    EXPECT_EQ(restarted.find(caller, rows[2]).status, TaskStatus::done);
}

TEST_F(TasksTest, ARefusedTaskHasFailedFromTheStart) {
    TaskService service{store(), system_clock()};
    // Nothing is run for a refused task, so it can be read straight away without `finished`. It is
    // read through the server, which has a TaskService of its own, so the row in the shared store
    // is what counts.
    const auto id = service.refuse(tenant, "intent_training", "需要 GPU");
    const auto task = get_json("/api/tasks/" + std::to_string(id), admin_token);
    EXPECT_EQ(task["status"], "failed");
    EXPECT_EQ(task["error"], "需要 GPU");
    EXPECT_EQ(task["payload"], "");
    EXPECT_EQ(task["kind"], "intent_training");
    // The API gives the time as text, not as the number kept in the store.
    EXPECT_TRUE(task["created_at"].is_string());
}

TEST_F(TasksTest, AnotherTenantsTaskIsNotFound) {
    const auto other = accounts.tenant();
    const auto other_admin = accounts.sign_in(accounts.user(other, auth::Role::admin));
    const auto id = server.services().tasks.refuse(tenant, "test", "甲方任务");
    // A foreign task gets 404, not 403, so the reply does not tell that the id exists. The next
    // line asks for the same id as its owner, which shows that the 404 is not due to a missing
    // task.
    EXPECT_EQ(get_as(server, "/api/tasks/" + std::to_string(id), other_admin).result(), Status::not_found);
    EXPECT_EQ(get_as(server, "/api/tasks/" + std::to_string(id), admin_token).result(), Status::ok);
    // An id that is not a number is answered like one that does not exist, not as a bad request.
    EXPECT_EQ(get_as(server, "/api/tasks/abc", admin_token).result(), Status::not_found);

    // The callback makes a task for the tenant it is handed and names the path to it. The reason
    // is worded to occur nowhere else, so that finding it in a reply means this task was shown.
    expect_tenant_isolation(server, [](TestServer& s, const TenantSide& a) {
        const auto task = s.services().tasks.refuse(a.tenant, "test", "甲方专属任务原因");
        return Exposure{"/api/tasks/" + std::to_string(task), {"甲方专属任务原因"}};
    });
}

} // namespace
} // namespace corvana::server::testing
