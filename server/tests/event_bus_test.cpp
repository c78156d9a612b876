// Unsubscribing from the bus while another thread is inside the listener: what the listener refers
// to may be destroyed as soon as the subscription is reset, so reset must wait for it.
#include "chat/events.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace corvana::server::chat {
namespace {

using namespace std::chrono_literals;

Event any_event() {
    return events::Read{auth::TenantId{1}, "s", Party::visitor};
}

TEST(EventBusTest, ResetWaitsForAListenerRunningOnAnotherThread) {
    EventBus bus;
    std::atomic<bool> entered = false;
    std::atomic<bool> finished = false;
    std::atomic<int> calls = 0;
    auto subscription = bus.subscribe([&](const Event&) {
        ++calls;
        entered = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    std::thread publisher{[&] { bus.publish(any_event()); }};
    while (!entered) {
        std::this_thread::yield();
    }
    subscription.reset();
    EXPECT_TRUE(finished) << "reset returned while the listener was still running";
    publisher.join();

    bus.publish(any_event());
    EXPECT_EQ(calls, 1);
}

TEST(EventBusTest, AListenerMayUnsubscribeItselfAndIsNotCalledAgain) {
    EventBus bus;
    int calls = 0;
    EventBus::Subscription subscription;
    subscription = bus.subscribe([&](const Event&) {
        ++calls;
        subscription.reset();
    });
    bus.publish(any_event());
    bus.publish(any_event());
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace corvana::server::chat
