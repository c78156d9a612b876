/*
 * Runs the work on its own thread, logs a thrown std::exception, then waits out the interval,
 * counted from the end of the round.
 */
#include "periodic.hpp"

#include "log.hpp"

#include <exception>

namespace corvana::server {

Periodic::Periodic(std::string name, std::chrono::milliseconds interval, std::function<void()> work)
    : name_(std::move(name)), interval_(interval), work_(std::move(work)),
      thread_([this](const std::stop_token& stop) { run(stop); }) {}

Periodic::~Periodic() {
    thread_.request_stop();
    thread_.join();
}

void Periodic::run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        try {
            work_();
        } catch (const std::exception& error) {
            log::error(name_ + ": " + error.what());
        }
        std::unique_lock lock{mutex_};
        // The constant false ignores stray wake-ups; a stop request still ends the wait early.
        wake_.wait_for(lock, stop, interval_, [] { return false; });
    }
}

} // namespace corvana::server
