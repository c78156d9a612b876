// What must hold over several server nodes on one database (here two stores on one file): request
// limits count every node's events, each node counts the agents connected to the others, a
// scheduled job runs on one node only, and (on PostgreSQL) events pass between the nodes.
#include "auth/login_throttle.hpp"
#include "chat/event_codec.hpp"
#include "cluster/event_relay.hpp"
#include "cluster/job_scheduler.hpp"
#include "cluster/node_presence.hpp"
#include "limits/rate_limit.hpp"
#include "store/store.hpp"
#include "test_database.hpp"
#include "test_server.hpp"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvana::server {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

class TwoNodesTest : public ::testing::Test {
  protected:
    std::int64_t rows_of(std::string_view table) {
        return node_a.read([&](store::Database& db) {
            store::Statement select{db, "SELECT count(*) FROM " + std::string(table)};
            select.step();
            return select.column_int(0);
        });
    }

    std::int64_t insert(std::string_view sql) {
        return node_a.write([&](store::Database& db) {
            store::Statement statement{db, std::string(sql) + " RETURNING id"};
            return statement.returned_id();
        });
    }

    Clock clock() const {
        return [this] { return now; };
    }

    const testing::TempDir dir;
    testing::TestDatabase database{dir.path() / "corvana.db"};
    store::Store node_a{database.url()};
    store::Store node_b{database.url()};
    TimePoint now{std::chrono::hours(24 * 365 * 50)};
};

TEST_F(TwoNodesTest, SignInFailuresCountOverAllNodes) {
    const auth::ThrottleLimits limits{.per_account = 3, .per_address = 5, .window = minutes(15)};
    auth::LoginThrottle on_a{node_a, limits, clock()};
    auth::LoginThrottle on_b{node_b, limits, clock()};

    // Guesses spread over two nodes and several addresses still count for the account.
    on_a.record_failure("alice", "10.0.0.1");
    now += minutes(3);
    on_b.record_failure("alice", "10.0.0.2");
    on_a.record_failure("Alice", "10.0.0.3"); // another name: its own count
    EXPECT_FALSE(on_b.retry_after("alice", "10.0.0.4"));
    on_b.record_failure("alice", "10.0.0.4");
    EXPECT_EQ(on_a.retry_after("alice", "10.0.0.9"), minutes(12)); // until the first guess leaves
    EXPECT_FALSE(on_a.retry_after("Alice", "10.0.0.9"));

    // An address that guesses at many names is held back as well, on both nodes.
    for (const auto* name : {"b1", "b2", "b3", "b4", "b5"}) {
        on_a.record_failure(name, "10.9.9.9");
    }
    EXPECT_EQ(on_b.retry_after("someone", "10.9.9.9"), minutes(15));

    // The right password forgets the account's failures, not the address's.
    on_b.record_success("alice");
    EXPECT_FALSE(on_a.retry_after("alice", "10.0.0.1"));
    on_a.record_success("b1");
    EXPECT_TRUE(on_a.retry_after("b1", "10.9.9.9"));

    // Once their window has passed, failures no longer count, and the next one sweeps them away.
    now += minutes(15);
    EXPECT_FALSE(on_b.retry_after("b1", "10.9.9.9"));
    on_a.record_failure("late", "10.1.1.1");
    EXPECT_EQ(rows_of("rate_events"), 2); // the new failure, by account and by address
}

TEST_F(TwoNodesTest, RateLimitsCountOverAllNodesAndWaitForTheOldestEvent) {
    limits::RateLimit on_a{node_a, "test_flood", 3, minutes(1), clock()};
    limits::RateLimit on_b{node_b, "test_flood", 3, minutes(1), clock()};
    limits::RateLimit other_scope{node_b, "test_other", 1, minutes(1), clock()};

    EXPECT_FALSE(on_a.acquire("10.0.0.1"));
    now += seconds(20);
    EXPECT_FALSE(on_b.acquire("10.0.0.1"));
    EXPECT_FALSE(on_a.acquire("10.0.0.1"));
    EXPECT_EQ(on_b.acquire("10.0.0.1"), seconds(40)); // refused, and not counted
    EXPECT_FALSE(on_b.acquire("10.0.0.2"));
    EXPECT_FALSE(other_scope.acquire("10.0.0.1"));

    now += seconds(40);
    EXPECT_FALSE(on_a.acquire("10.0.0.1")); // the first event has left the window
    EXPECT_EQ(on_b.acquire("10.0.0.1"), seconds(20));
}

TEST_F(TwoNodesTest, EachNodeCountsTheAgentsOfEveryLiveNode) {
    const auth::TenantId tenant{insert("INSERT INTO tenants (name, created_at) VALUES ('t', 0)")};
    const auto agent = [&](std::string_view name) {
        return auth::UserId{insert("INSERT INTO users (tenant_id, username, password_hash, role, created_at)"
                                   " VALUES (" +
                                   std::to_string(tenant.value) + ", '" + std::string(name) +
                                   "', '', 'agent', 0)")};
    };
    const auto ann = agent("ann");
    const auto bob = agent("bob");
    const auto cai = agent("cai");
    const auth::TenantId other_tenant{insert("INSERT INTO tenants (name, created_at) VALUES ('u', 0)")};

    cluster::AgentRoster on_a{{tenant, ann}};
    cluster::AgentRoster on_b{{tenant, bob}, {tenant, cai}};
    const cluster::PresenceOptions options{.beat = seconds(2), .node_timeout = seconds(15)};
    cluster::NodePresence a{node_a, clock(), [&] { return on_a; }, options};
    auto b = std::make_unique<cluster::NodePresence>(
        node_b, clock(), [&] { return on_b; }, options);
    const std::set<std::int64_t> everyone{ann.value, bob.value, cai.value};

    a.beat();
    b->beat();
    EXPECT_EQ(a.connected_agents(tenant), everyone);
    EXPECT_EQ(b->connected_agents(tenant), everyone);
    EXPECT_TRUE(a.connected_agents(other_tenant).empty());

    // Bob closes his desk on node B: node A knows at B's next beat.
    on_b = {{tenant, cai}};
    EXPECT_TRUE(a.connected_agents(tenant).contains(bob.value));
    b->beat();
    EXPECT_EQ(a.connected_agents(tenant), (std::set<std::int64_t>{ann.value, cai.value}));

    // Node B stops beating (killed): once it is overdue its agents no longer count, and A's next beat
    // removes its rows.
    now += seconds(15);
    a.beat();
    EXPECT_EQ(a.connected_agents(tenant), (std::set<std::int64_t>{ann.value, cai.value}));
    now += seconds(1);
    EXPECT_EQ(a.connected_agents(tenant), (std::set<std::int64_t>{ann.value}));
    a.beat();
    EXPECT_EQ(rows_of("server_nodes"), 1);
    EXPECT_EQ(rows_of("node_agents"), 1);

    // B was only stalled: its next beat lists it again in full.
    b->beat();
    EXPECT_EQ(a.connected_agents(tenant), (std::set<std::int64_t>{ann.value, cai.value}));

    // A node that stops cleanly takes its agents with it at once.
    b.reset();
    EXPECT_EQ(a.connected_agents(tenant), (std::set<std::int64_t>{ann.value}));
    EXPECT_EQ(rows_of("server_nodes"), 1);
}

TEST_F(TwoNodesTest, AScheduledJobRunsOnceOverAllNodesEachTimeItIsDue) {
    constexpr auto every = minutes(10);
    cluster::JobScheduler a{node_a, clock(), "node-a"};
    cluster::JobScheduler b{node_b, clock(), "node-b"};
    std::atomic<int> runs_on_a = 0;
    std::atomic<int> runs_on_b = 0;
    a.add("sweep", every, [&] { ++runs_on_a; });
    b.add("sweep", every, [&] { ++runs_on_b; });
    const auto runs = [&] { return std::pair{runs_on_a.load(), runs_on_b.load()}; };

    a.run_due();
    b.run_due();
    EXPECT_EQ(runs(), std::pair(1, 0));

    now += every - seconds(1);
    b.run_due();
    a.run_due();
    EXPECT_EQ(runs(), std::pair(1, 0));

    now += seconds(1);
    b.run_due();
    a.run_due();
    EXPECT_EQ(runs(), std::pair(1, 1));

    // Both nodes look at the same moment, round after round: one run per round.
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        now += every;
        std::jthread on_a{[&] { a.run_due(); }};
        std::jthread on_b{[&] { b.run_due(); }};
    }
    const auto [on_a, on_b] = runs();
    EXPECT_EQ(on_a + on_b, 2 + rounds);
}

TEST_F(TwoNodesTest, ADailyJobRunsOnceADayAtItsTimeAndCatchesUpADayMissedOnce) {
    cluster::JobScheduler a{node_a, clock(), "node-a"};
    cluster::JobScheduler b{node_b, clock(), "node-b"};
    std::atomic<int> runs = 0;
    a.add_daily("nightly", hours(3), hours(8), [&] { ++runs; });
    b.add_daily("nightly", hours(3), hours(8), [&] { ++runs; });
    const auto round = [&] {
        a.run_due();
        b.run_due();
        return runs.load();
    };
    EXPECT_EQ(round(), 0) << "the first run waits for its time";

    now = TimePoint{std::chrono::seconds(cluster::next_daily(to_unix_seconds(now), hours(3), hours(8)))};
    EXPECT_EQ(round(), 1);
    now += hours(23);
    EXPECT_EQ(round(), 1);
    now += hours(1);
    EXPECT_EQ(round(), 2);
    // Three days without a node: one run when one comes back, then the usual time.
    now += hours(24 * 3 + 5);
    EXPECT_EQ(round(), 3);
    EXPECT_EQ(round(), 3);
}

TEST_F(TwoNodesTest, AFailingJobIsLoggedAndTheOthersStillRun) {
    cluster::JobScheduler scheduler{node_a, clock(), "node-a"};
    int after = 0;
    scheduler.add("broken", minutes(1), [] { throw std::runtime_error("disk full"); });
    scheduler.add("after", minutes(1), [&] { ++after; });

    ::testing::internal::CaptureStderr();
    scheduler.run_due();
    const auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(after, 1);
    EXPECT_NE(log.find("scheduled job broken: disk full"), std::string::npos);
}

// What a node's bus carried, as text, with a way to wait for more.
class Heard {
  public:
    explicit Heard(chat::EventBus& bus)
        : subscription_(bus.subscribe([this](const chat::Event& event) {
              const std::scoped_lock lock{mutex_};
              events_.push_back(chat::encode_event(event));
              grew_.notify_all();
          })) {}

    std::vector<std::string> once_there_are(std::size_t count) {
        std::unique_lock lock{mutex_};
        grew_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable grew_;
    std::vector<std::string> events_;
    chat::EventBus::Subscription subscription_;
};

TEST_F(TwoNodesTest, EventsPublishedOnOneNodeReachTheOtherOnceAndInOrder) {
    if (!testing::TestDatabase::on_postgresql()) {
        GTEST_SKIP() << "events pass between nodes over PostgreSQL; on SQLite there is one node";
    }
    chat::EventBus bus_a;
    chat::EventBus bus_b;
    Heard on_a{bus_a};
    Heard on_b{bus_b};
    const cluster::EventRelay relay_a{node_a, bus_a, database.url(), "node-a", clock()};
    const cluster::EventRelay relay_b{node_b, bus_b, database.url(), "node-b", clock()};

    const auth::TenantId tenant{1};
    std::vector<chat::Event> from_a{chat::events::SessionStarted{tenant, "s1", false},
                                    chat::events::Typing{tenant, "s1", chat::Party::visitor, true}};
    for (int i = 1; i <= 20; ++i) {
        chat::MessageRecord message;
        message.id = i;
        message.session_id = "s1";
        message.tenant_id = tenant;
        message.body.content = "第" + std::to_string(i) + "条";
        from_a.emplace_back(
            chat::events::MessagePosted{tenant, message, 7, chat::Status::waiting, std::nullopt});
    }
    const chat::Event from_b =
        chat::events::SessionAccepted{tenant, "s1", auth::UserId{3}, "小王", std::nullopt};

    std::vector<std::string> expected_on_b;
    for (const auto& event : from_a) {
        bus_a.publish(event);
        expected_on_b.push_back(chat::encode_event(event));
    }
    bus_b.publish(from_b);

    // B hears its own event at once, then A's in A's order.
    auto heard_on_b = on_b.once_there_are(from_a.size() + 1);
    ASSERT_EQ(heard_on_b.size(), from_a.size() + 1);
    EXPECT_EQ(heard_on_b.front(), chat::encode_event(from_b));
    heard_on_b.erase(heard_on_b.begin());
    EXPECT_EQ(heard_on_b, expected_on_b);

    // A hears B's event once, and nothing of its own comes back.
    const auto heard_on_a = on_a.once_there_are(from_a.size() + 1);
    ASSERT_EQ(heard_on_a.size(), from_a.size() + 1);
    EXPECT_EQ(heard_on_a.back(), chat::encode_event(from_b));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(on_a.once_there_are(0).size(), from_a.size() + 1);
    EXPECT_EQ(on_b.once_there_are(0).size(), from_a.size() + 1);
}

} // namespace
} // namespace corvana::server
