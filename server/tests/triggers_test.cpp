// A flow's timed triggers: managing them over HTTP (the form's rules, another tenant's triggers),
// running one at once with its push outcome, and the scheduler that runs them when their cron
// expression comes due, once over all server nodes.
#include "accounts_fixture.hpp"
#include "store/store.hpp"
#include "triggers/trigger_service.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;
using triggers::TriggeredRun;

// Stands in for the flow domain: which tenant has which flow, what a run answers, and the runs.
class FakeFlows {
  public:
    // The tenant and the flow form one key, so flow 7 of one tenant says nothing about flow 7 of
    // another. Adding the same pair twice changes nothing.
    void add(auth::TenantId tenant, std::int64_t flow) {
        const std::scoped_lock lock{state_->mutex};
        state_->flows.insert({tenant.value, flow});
    }
    // From here on the existence port answers false for this pair; removing an absent pair does
    // nothing. Runs already recorded stay.
    void remove(auth::TenantId tenant, std::int64_t flow) {
        const std::scoped_lock lock{state_->mutex};
        state_->flows.erase({tenant.value, flow});
    }
    // Replaces what later runs answer, for whichever tenant and flow, and holds until the next
    // call.
    void answer(TriggeredRun run) {
        const std::scoped_lock lock{state_->mutex};
        state_->answer = std::move(run);
    }
    // "<flow>: <text>" per run, in order.
    std::vector<std::string> runs() const {
        // The caller gets a copy made under the lock, so it can compare the list while another
        // thread still adds runs.
        const std::scoped_lock lock{state_->mutex};
        return state_->runs;
    }

    // Both ports hold the shared state rather than this object: they stay usable after it is gone,
    // and they see flows and answers set after a server or service has taken them. The two are
    // told apart by position, the run first and the existence check second.
    triggers::FlowPorts ports() const {
        return {[state = state_](auth::TenantId, std::int64_t flow, std::string_view text) {
                    const std::scoped_lock lock{state->mutex};
                    // A run is recorded whatever the tenant, even for a flow that was never added.
                    // An empty list therefore shows that the service held the run back, not that
                    // this fake refused it.
                    state->runs.push_back(std::to_string(flow) + ": " + std::string(text));
                    return state->answer;
                },
                [state = state_](store::Database&, auth::TenantId tenant, std::int64_t flow) {
                    const std::scoped_lock lock{state->mutex};
                    // The answer comes from the set alone; the database handed in is not used, so
                    // services with different stores get the same answer.
                    return state->flows.contains({tenant.value, flow});
                }};
    }

  private:
    // One mutex guards the three fields below it, because the scheduling tests call the ports from
    // two threads at a time.
    struct State {
        std::mutex mutex;
        std::set<std::pair<std::int64_t, std::int64_t>> flows;
        // In order: whether the run succeeded, its status, the reply to push, and the error
        // message.
        TriggeredRun answer{true, "completed", "今日早报：一切正常", ""};
        std::vector<std::string> runs;
    };
    // Copies of the object and the ports it gives out share this one state.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Hands out what a run pushes and says it was sent.
class RecordingPusher final : public triggers::Pusher {
  public:
    // Records one line per push, such as "wecom#3 → zhangsan: text"; the tenant is left out of it.
    // The list has no lock, so read it only when no push can be under way, as after the answer to
    // a run request has arrived.
    triggers::PushOutcome push(auth::TenantId, const triggers::PushTarget& target,
                               std::string_view text) override {
        pushed.push_back(target.channel_type + "#" + std::to_string(target.channel_id) + " → " +
                         target.user_ref + ": " + std::string(text));
        return triggers::PushOutcome::delivered();
    }
    std::vector<std::string> pushed;
};

// The expected run texts spell this number out ("7: ..."), so they change together with it.
constexpr std::int64_t flow = 7;

// Only the ports are taken from `flows`, so tenants and flows may be added once the server is up.
// Without a pusher the option is set to a null pointer.
TestServerOptions with_flows(const FakeFlows& flows, std::shared_ptr<triggers::Pusher> pusher = nullptr) {
    TestServerOptions options;
    options.services.trigger_flows = flows.ports();
    options.services.trigger_pusher = std::move(pusher);
    // Only the test runs the scheduler.
    options.services.job_check = std::chrono::hours(24);
    return options;
}

// "YYYY-MM-DD HH:MM:SS" in Asia/Shanghai.
std::string shanghai_time(TimePoint time) {
    // A fixed shift of eight hours is enough because Shanghai keeps no daylight saving time.
    // Everything after it reads the shifted value as if it were UTC.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time) + std::chrono::hours(8);
    // The day is cut from the shifted time, so the date can run ahead of UTC: 20:30 UTC on the 1st
    // gives 04:30 on the 2nd.
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{seconds - day};
    // The text takes 19 characters and its terminator, so it fits with room to spare.
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text.data();
}

// Listing and creating go through the flow; a trigger that exists is addressed by its own id
// alone, through `schedule` below.
std::string schedules_of(std::int64_t flow_id) {
    return "/api/flows/" + std::to_string(flow_id) + "/schedules";
}
// `action` is appended as it stands and brings its own slash: id 5 with "/test" gives
// "/api/flows/schedules/5/test".
std::string schedule(std::int64_t id, std::string_view action = {}) {
    return "/api/flows/schedules/" + std::to_string(id) + std::string(action);
}

// A form that is accepted as it is; tests copy it and change single fields. It has no `enabled`,
// which the rewriting test relies on.
const json web_form{{"name", "每日早报"},    {"cron", "0 9 * * *"}, {"trigger_text", "发送今日行业早报"},
                    {"channel_type", "web"}, {"channel_id", 0},     {"user_ref", ""}};

// The server wants the flow ports while the base class is being built, before any member of this
// class exists. The fake is therefore created first, passed to the private constructor, and moved
// into `flows` once the base has used it.
class TriggersTest : public TenantApiTest {
  protected:
    TriggersTest() : TriggersTest(std::make_unique<FakeFlows>()) {}

    std::int64_t create(const json& form, std::int64_t flow_id = flow) {
        const auto response = post_as(schedules_of(flow_id), form, admin_token);
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response)["id"].get<std::int64_t>();
    }
    json listed(std::int64_t flow_id = flow) { return get_json(schedules_of(flow_id), admin_token)["items"]; }

    std::unique_ptr<FakeFlows> flows;

  private:
    explicit TriggersTest(std::unique_ptr<FakeFlows> fake)
        : TenantApiTest(TestTime::manual, with_flows(*fake)), flows(std::move(fake)) {
        // Only possible here: the tenant comes with the base class, and the ports already given to
        // the server see the addition.
        flows->add(tenant, flow);
    }
};

TEST_F(TriggersTest, AnAdministratorCreatesListsRewritesTogglesAndDeletesATrigger) {
    const auto id = create({{"name", "  每日早报 "},
                            {"cron", " 0 9 * * 1,3,5 "},
                            {"trigger_text", "发送今日行业早报"},
                            {"channel_type", "wecom"},
                            {"channel_id", 3},
                            {"user_ref", " zhangsan "}});
    // Compared as a whole object, so an additional or missing field fails too. Name, cron and user
    // come back without their outer blanks, and the last-run fields are empty strings until a
    // first run.
    const json first{{"id", id},
                     {"flow_id", flow},
                     {"name", "每日早报"},
                     {"cron", "0 9 * * 1,3,5"},
                     {"trigger_text", "发送今日行业早报"},
                     {"channel_type", "wecom"},
                     {"channel_id", 3},
                     {"user_ref", "zhangsan"},
                     {"enabled", true},
                     {"last_run_at", ""},
                     {"last_status", ""},
                     {"last_push", ""},
                     {"last_msg", ""}};
    EXPECT_EQ(listed(), json::array({first}));
    // The second flow has to exist, or its listing would be refused as not found instead of being
    // empty.
    flows->add(tenant, flow + 1);
    EXPECT_EQ(listed(flow + 1), json::array()) << "only the flow's own triggers";

    ASSERT_EQ(send(Verb::put, schedule(id), web_form, admin_token).result(), Status::ok);
    auto trigger = listed().at(0);
    EXPECT_EQ(trigger["cron"], "0 9 * * *");
    EXPECT_EQ(trigger["channel_type"], "web");
    EXPECT_EQ(trigger["enabled"], true) << "a form without `enabled` keeps it";

    // The page toggles with the whole trigger as it was listed.
    trigger["enabled"] = false;
    ASSERT_EQ(send(Verb::put, schedule(id), trigger, admin_token).result(), Status::ok);
    EXPECT_EQ(listed().at(0)["enabled"], false);
    EXPECT_EQ(listed().at(0)["name"], "每日早报");

    ASSERT_EQ(send(Verb::delete_, schedule(id), nullptr, admin_token).result(), Status::ok);
    EXPECT_EQ(listed(), json::array());
    const auto again = send(Verb::delete_, schedule(id), nullptr, admin_token);
    EXPECT_EQ(again.result(), Status::not_found);
    EXPECT_EQ(json_of(again)["detail"], "定时任务不存在");

    // Read straight from the table. The count of four also shows that the second, refused delete
    // leaves no entry.
    const auto writes = server.services().store.read([&](store::Database& db) {
        store::Statement count{db,
                               "SELECT count(*) FROM audit_logs WHERE tenant_id = ? AND module = 'flows'"};
        count.bind(1, tenant.value).step();
        return count.column_int(0);
    });
    EXPECT_EQ(writes, 4) << "create, two rewrites and the delete are audited";
}

TEST_F(TriggersTest, AFaultyFormIsRefusedWithItsReason) {
    // `update` overwrites only the named keys, so each case differs from an accepted form in just
    // the fields it lists.
    const auto with = [](json changes) {
        auto form = web_form;
        form.update(changes);
        return form;
    };
    struct Case {
        json form;
        Status status;
        const char* detail; // "" for an accepted form
    };
    // Blanks are trimmed before checking: a blank cron has 0 parts and a blank user counts as
    // none. The name is tested on both sides of its limit, 50 and 51. The douyin case names no
    // user because the base form's is already empty.
    const Case cases[] = {
        {with({{"cron", "0 25 * * *"}}), Status::bad_request,
         "cron 表达式无效：第 2 段（小时）超出范围 0-23"},
        {with({{"cron", "  "}}), Status::bad_request,
         "cron 表达式无效：应为 5 段（分 时 日 月 周），实际为 0 段"},
        {with({{"channel_type", "sms"}}), Status::bad_request, "推送渠道无效：sms"},
        {with({{"channel_type", "wecom"}, {"user_ref", "  "}}), Status::bad_request,
         "非 web 渠道需填写目标用户标识"},
        {with({{"channel_type", "douyin"}}), Status::bad_request, "非 web 渠道需填写目标用户标识"},
        {with({{"channel_type", "miniapp"}, {"user_ref", "openid-1"}}), Status::ok, ""},
        {with({{"user_ref", ""}}), Status::ok, ""}, // web needs nobody
        {with({{"name", std::string(50, 'n')}}), Status::ok, ""},
        {with({{"name", std::string(51, 'n')}}), Status::bad_request, "任务名称不能超过 50 个字符"},
        {with({{"trigger_text", std::string(501, 't')}}), Status::bad_request, "触发文本不能超过 500 个字符"},
        {with({{"channel_id", -1}}), Status::bad_request, "推送渠道编号无效"},
    };
    // The target of the PUT requests. Accepted cases rewrite it along the way, which is harmless
    // because every request carries a whole form.
    const auto existing = create(web_form);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form.dump());
        // Creating and rewriting must apply the same rules, so each form goes through both.
        for (const auto& [method, target] :
             {std::pair{Verb::post, schedules_of(flow)}, std::pair{Verb::put, schedule(existing)}}) {
            const auto response = send(method, target, c.form, admin_token);
            EXPECT_EQ(response.result(), c.status) << response.body();
            if (c.status != Status::ok) {
                EXPECT_EQ(json_of(response)["detail"], c.detail);
            }
        }
    }

    // Flow 12 was never added. The form sent is a valid one, so the missing flow is the reason for
    // the refusal.
    for (const auto& [method, target] :
         {std::pair{Verb::get, schedules_of(flow + 5)}, std::pair{Verb::post, schedules_of(flow + 5)}}) {
        const auto response = send(method, target, web_form, admin_token);
        EXPECT_EQ(response.result(), Status::not_found) << target;
        EXPECT_EQ(json_of(response)["detail"], "流程不存在");
    }
}

TEST_F(TriggersTest, AnotherTenantNeitherSeesNorChangesNorRunsATrigger) {
    const auto id = create(web_form);
    const auto before = listed();
    const auto other = accounts.tenant();
    const auto intruder = accounts.sign_in(accounts.user(other, auth::Role::admin));
    flows->add(other, flow + 1);

    // The caller is an administrator and the form is valid, so only the tenant stands in the way.
    // The answer is "not found", the same as for an id that does not exist, and so does not reveal
    // that the trigger is there.
    for (const auto& [method, target] :
         {std::pair{Verb::get, schedules_of(flow)}, std::pair{Verb::post, schedules_of(flow)},
          std::pair{Verb::put, schedule(id)}, std::pair{Verb::delete_, schedule(id)},
          std::pair{Verb::post, schedule(id, "/test")}}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(send(method, target, web_form, intruder).result(), Status::not_found);
    }
    // Equality with the listing taken beforehand covers the refused POST as well as the PUT and
    // DELETE: nothing added, changed or gone.
    EXPECT_EQ(listed(), before);
    EXPECT_TRUE(flows->runs().empty());
    EXPECT_EQ(get_json(schedules_of(flow + 1), intruder)["items"], json::array());

    expect_tenant_isolation(server, [&](TestServer& isolated, const TenantSide& a) {
        // The same flow number can serve here again, because the fake keys flows by tenant.
        flows->add(a.tenant, flow);
        triggers::TriggerForm form;
        form.name = "甲的定时任务";
        form.cron = "0 9 * * *";
        form.trigger_text = "甲的触发文本";
        isolated.services().triggers.create(caller_of(a.admin), flow, form);
        return Exposure{schedules_of(flow), {"甲的定时任务", "甲的触发文本"}};
    });
}

TEST_F(TriggersTest, RunningNowFeedsTheFlowPushesItsReplyAndKeepsTheOutcome) {
    struct Case {
        const char* name;
        json form;
        TriggeredRun answer;
        json expected; // the run-now answer
    };
    const auto form = [](const char* channel, const char* user) {
        auto changed = web_form;
        changed["channel_type"] = channel;
        changed["user_ref"] = user;
        return changed;
    };
    const TriggeredRun replied{true, "completed", "今日早报：一切正常", ""};
    const Case cases[] = {
        {"web only records the run",
         form("web", ""),
         replied,
         {{"ok", true},
          {"status", "completed"},
          {"push", "skipped"},
          {"reply", "今日早报：一切正常"},
          {"msg", ""}}},
        {"a platform without its adapter fails the push and says so",
         form("wecom", "zhangsan"),
         replied,
         {{"ok", true},
          {"status", "completed"},
          {"push", "failed"},
          {"reply", "今日早报：一切正常"},
          {"msg", "渠道推送尚未接入：企业微信"}}},
        {"no reply, nothing to push",
         form("wecom", "zhangsan"),
         {true, "transferred", "", ""},
         {{"ok", true}, {"status", "transferred"}, {"push", "skipped"}, {"reply", ""}, {"msg", ""}}},
        {"a failed run pushes nothing and tells why",
         form("wechat", "openid-1"),
         {false, "failed", "抱歉，系统繁忙", "接口调用超时"},
         {{"ok", false},
          {"status", "failed"},
          {"push", "skipped"},
          {"reply", "抱歉，系统繁忙"},
          {"msg", "接口调用超时"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new trigger for each case, which the checks below find as the last item of the
        // listing.
        const auto id = create(c.form);
        flows->answer(c.answer);
        // Moves the time on so that `last_run_at` differs from that of the case before. The clock
        // then stands still, which allows an exact comparison below.
        clock.advance(std::chrono::minutes(7));
        const auto response = post_as(schedule(id, "/test"), nullptr, admin_token);
        ASSERT_EQ(response.result(), Status::ok) << response.body();
        EXPECT_EQ(json_of(response), c.expected);
        EXPECT_EQ(flows->runs().back(), "7: 发送今日行业早报");

        const auto trigger = listed().back();
        EXPECT_EQ(trigger["last_run_at"], shanghai_time(clock.clock()()));
        EXPECT_EQ(trigger["last_push"], c.expected["push"]);
        EXPECT_EQ(trigger["last_msg"], c.expected["msg"]);
    }

    // Disabled triggers run at once too.
    const auto disabled = create(web_form);
    auto whole = listed().back();
    whole["enabled"] = false;
    ASSERT_EQ(send(Verb::put, schedule(disabled), whole, admin_token).result(), Status::ok);
    EXPECT_EQ(post_as(schedule(disabled, "/test"), nullptr, admin_token).result(), Status::ok);
    // One run for each of the four cases and one for the disabled trigger, five in all.
    EXPECT_EQ(flows->runs().size(), std::size(cases) + 1);
}

// Builds its own server because the pusher has to be in the options at the start. The test keeps a
// share of it to read what was pushed.
TEST(TriggerPushTest, AConnectedChannelGetsTheReplyForTheTriggersCustomer) {
    FakeFlows flows;
    auto pusher = std::make_shared<RecordingPusher>();
    TestServer server{with_flows(flows, pusher)};
    AccountsFixture accounts{server};
    const auto tenant = accounts.tenant();
    const auto admin = accounts.user(tenant, auth::Role::admin);
    flows.add(tenant, flow);
    const auto token = accounts.sign_in(admin);
    auto form = web_form;
    form.update({{"channel_type", "wecom"}, {"channel_id", 3}, {"user_ref", "zhangsan"}});
    const auto created = send_json(server, Verb::post, schedules_of(flow), form, token);
    const auto id = json_of(created)["id"].get<std::int64_t>();

    const auto ran = send_json(server, Verb::post, schedule(id, "/test"), nullptr, token);
    EXPECT_EQ(json_of(ran)["push"], "sent");
    EXPECT_EQ(json_of(ran)["msg"], "");
    EXPECT_EQ(pusher->pushed, std::vector<std::string>{"wecom#3 → zhangsan: 今日早报：一切正常"});
}

// Two server nodes' trigger services over one database, on one clock that the test moves.
class TriggerSchedulingTest : public TenantApiTest {
  protected:
    // The server itself knows no flows, so its own scheduler never runs these triggers.
    TriggerSchedulingTest() : TenantApiTest(TestTime::manual) { flows.add(tenant, flow); }

    // Goes to the service directly, without HTTP. The trigger belongs to the database, so node_b
    // can find it as well.
    std::int64_t create(const std::string& cron) {
        triggers::TriggerForm form;
        form.cron = cron;
        form.trigger_text = "定时提醒";
        return node_a.create(caller_of(admin), flow, form);
    }

    // Both nodes look for due triggers at the same moment.
    void race() {
        // The jthread joins when the function ends, so both nodes have finished before a test
        // counts the runs.
        std::jthread other{[this] { node_b.run_due("node-b"); }};
        node_a.run_due("node-a");
    }

    // Declared before the two services, whose initializers take their ports from it.
    FakeFlows flows;
    // A second store on the server's database: the two nodes have separate store objects and meet
    // in the database, as separate processes would.
    store::Store other_store{server.database_url()};
    triggers::TriggerService node_a{server.services().store, clock.clock(), flows.ports(),
                                    std::make_shared<triggers::UnconnectedPusher>()};
    triggers::TriggerService node_b{other_store, clock.clock(), flows.ports(),
                                    std::make_shared<triggers::UnconnectedPusher>()};
};

TEST_F(TriggerSchedulingTest, ADueTriggerRunsOnceOverAllNodesAndMissedTimesRunOnce) {
    const auto id = create("* * * * *");
    race();
    EXPECT_EQ(flows.runs().size(), 0U) << "not due before its first minute";

    // 61 seconds cross a minute boundary from any starting second: 12:00:30 becomes 12:01:31, past
    // the due time 12:01.
    clock.advance(std::chrono::seconds(61));
    race();
    EXPECT_EQ(flows.runs(), std::vector<std::string>{"7: 定时提醒"});
    race();
    EXPECT_EQ(flows.runs().size(), 1U) << "the same due time runs once";

    clock.advance(std::chrono::minutes(10));
    // The first race makes the one run for the whole gap; the second shows that the other nine
    // minutes are not run afterwards.
    race();
    race();
    EXPECT_EQ(flows.runs().size(), 2U) << "ten missed minutes make one run";

    const auto listed = node_a.of_flow(caller_of(admin), flow);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].id, id);
    ASSERT_TRUE(listed[0].last_run);
    // The time kept is when the run took place, not the minute it was due.
    EXPECT_EQ(listed[0].last_run->at, to_unix_seconds(clock.clock()()));
}

TEST_F(TriggerSchedulingTest, OnlyEnabledTriggersOfLiveFlowsAndTenantsRunWhenDue) {
    const auto caller = caller_of(admin);
    // Returns the stored form, so a test can change one field and rewrite the rest as it was. An
    // unknown id fails the test and yields an empty form.
    const auto form_of = [&](std::int64_t id) {
        for (const auto& trigger : node_a.of_flow(caller, flow)) {
            if (trigger.id == id) {
                return trigger.form;
            }
        }
        ADD_FAILURE() << "no trigger " << id;
        return triggers::TriggerForm{};
    };
    const auto disabled = create("* * * * *");
    // The last argument sets the state: false disables, true enables, and nullopt, used further
    // down, leaves it as it is.
    node_a.rewrite(caller, disabled, form_of(disabled), false);
    // November has 30 days, so the expression is well formed but matches no date.
    create("0 0 31 11 *"); // never due
    // Daily at the next minute on the Shanghai clock.
    const auto next_minute = std::chrono::floor<std::chrono::minutes>(
        clock.clock()() + std::chrono::hours(8) + std::chrono::minutes(1));
    // The time of day of that minute. At 01:29:40 UTC the Shanghai clock shows 09:29:40, the next
    // minute is 09:30, and the expression becomes "30 9 * * *", due 20 seconds later.
    const std::chrono::hh_mm_ss at{next_minute - std::chrono::floor<std::chrono::days>(next_minute)};
    const auto daily =
        create(std::to_string(at.minutes().count()) + " " + std::to_string(at.hours().count()) + " * * *");
    race();
    EXPECT_TRUE(flows.runs().empty());

    clock.advance(std::chrono::seconds(61));
    race();
    EXPECT_EQ(flows.runs().size(), 1U) << "only the daily trigger";

    // Its next run was tomorrow; a new expression counts from its change.
    auto every_minute = form_of(daily);
    every_minute.cron = "* * * * *";
    // Rewriting has to work out the next due time anew; if the old one stayed, the trigger would
    // wait until tomorrow.
    node_a.rewrite(caller, daily, every_minute, std::nullopt);
    race();
    EXPECT_EQ(flows.runs().size(), 1U) << "not before the new expression's first minute";
    clock.advance(std::chrono::seconds(61));
    race();
    EXPECT_EQ(flows.runs().size(), 2U) << "the new expression, not tomorrow's run";

    // Enabled again: the minutes while it was disabled are not caught up.
    node_a.rewrite(caller, disabled, form_of(disabled), true);
    // The clock has not moved since the trigger was enabled, so a run here could only be one left
    // over from the disabled time.
    race();
    EXPECT_EQ(flows.runs().size(), 2U);

    // A tenant disabled, then a flow gone: nothing of theirs runs.
    const auto set_status = [&](const char* status) {
        // Writes the status straight into the table; the nodes have to notice it there when they
        // next look.
        server.services().store.write([&](store::Database& db) {
            store::Statement update{db, "UPDATE tenants SET status = ? WHERE id = ?"};
            update.bind(1, status).bind(2, tenant.value).run();
        });
    };
    set_status("disabled");
    // Three minutes take both every-minute triggers past a due time, so the tenant's status is
    // what holds them back.
    clock.advance(std::chrono::minutes(3));
    race();
    EXPECT_EQ(flows.runs().size(), 2U) << "a disabled tenant";
    set_status("enabled");
    flows.remove(tenant, flow);
    race();
    EXPECT_EQ(flows.runs().size(), 2U) << "a deleted flow";
}

} // namespace
} // namespace corvana::server::testing
