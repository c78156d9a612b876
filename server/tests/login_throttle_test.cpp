// The memory of failed sign-ins stays bounded however many names and addresses are tried.
#include "auth/login_throttle.hpp"

#include <gtest/gtest.h>

namespace corvana::server::auth {
namespace {

// Time that moves only when the test says so.
class ManualClock {
  public:
    Clock clock() const {
        return [this] { return now_; };
    }
    void advance(std::chrono::seconds by) { now_ += by; }

  private:
    TimePoint now_{std::chrono::hours(24 * 365 * 50)};
};

TEST(LoginThrottleTest, ForgetsOldFailuresAndStaysWithinItsBound) {
    ManualClock clock;
    ThrottleLimits limits;
    limits.per_account = 3;
    limits.per_address = 1000;
    limits.max_keys = 100;
    LoginThrottle throttle{limits, clock.clock()};

    // A flood of distinct names from distinct addresses keeps at most max_keys of each.
    for (int i = 0; i < 5000; ++i) {
        throttle.record_failure("user" + std::to_string(i),
                                "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    }
    EXPECT_LE(throttle.size(), 200U);

    // The newest keys are the ones kept: a name that just failed three times is still held back.
    clock.advance(std::chrono::seconds(1));
    for (int i = 0; i < 3; ++i) {
        throttle.record_failure("target", "10.9.9.9");
    }
    EXPECT_TRUE(throttle.retry_after("target", "10.1.1.1"));

    // Once the window has passed, the next failure sweeps away everything stale.
    clock.advance(limits.window - std::chrono::seconds(1));
    EXPECT_TRUE(throttle.retry_after("target", "10.1.1.1"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(throttle.retry_after("target", "10.1.1.1"));
    throttle.record_failure("late", "10.2.2.2");
    EXPECT_EQ(throttle.size(), 2U);
}

} // namespace
} // namespace corvana::server::auth
