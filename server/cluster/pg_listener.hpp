// Hears PostgreSQL notifications on one channel, over a connection of its own and on a thread of its
// own. A lost connection is opened again; notifications sent meanwhile are lost, so what is heard
// should only say where to look, not carry what to deliver, and `listening` (called each time the
// connection listens, the first time too) is the moment to look for what was missed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace corvana::server::cluster {

class PgListener {
  public:
    // Both run on the listener's thread; `heard` with each notification's payload.
    PgListener(std::string url, std::string channel, std::function<void()> listening,
               std::function<void(std::string_view payload)> heard);
    // Stops within a fraction of a second.
    ~PgListener();
    PgListener(const PgListener&) = delete;
    PgListener& operator=(const PgListener&) = delete;

  private:
    void run(const std::stop_token& stop);

    std::string url_;
    std::string channel_;
    std::function<void()> listening_;
    std::function<void(std::string_view)> heard_;
    std::jthread thread_; // last: it starts once the rest is ready
};

} // namespace corvana::server::cluster
