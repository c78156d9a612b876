// Runs a piece of work on its own thread: once at once, then every `interval` until destroyed. A
// failure of the work is logged and the next round runs as planned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace corvana::server {

class Periodic {
  public:
    // `name` tells the log whose work failed.
    Periodic(std::string name, std::chrono::milliseconds interval, std::function<void()> work);
    // Waits for a round that is running, then stops.
    ~Periodic();
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

  private:
    void run(const std::stop_token& stop);

    std::string name_;
    std::chrono::milliseconds interval_;
    std::function<void()> work_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_; // last: it starts once the rest is ready
};

} // namespace corvana::server
