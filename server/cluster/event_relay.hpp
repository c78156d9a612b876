// Passes domain events between server nodes over one PostgreSQL database, so that a visitor on one
// node and the agent on another hear each other as on one node.
//
// An event published on this node's bus is queued (the bus's listeners must not block) and written by
// a sender thread to node_events, followed by a NOTIFY that names this node; the transaction makes
// both visible at once. Every other node hears the name and reads that node's events after the last
// one it has delivered, in order, and publishes them on its own bus. Events of one node are
// delivered in the order they were published there; a notification lost with a connection is made
// good by the next one from the same node.
#pragma once

#include "chat/events.hpp"
#include "clock.hpp"
#include "cluster/pg_listener.hpp"
#include "store/store.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvana::server::cluster {

inline constexpr std::string_view events_channel = "corvana_events";

class EventRelay {
  public:
    // `url`: the PostgreSQL database of `store`, for the listening connection.
    EventRelay(store::Store& store, chat::EventBus& bus, std::string url, std::string node_id, Clock clock);
    // Sends what is queued, then stops.
    ~EventRelay();
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

  private:
    void queue(const chat::Event& event);
    void send(const std::stop_token& stop);
    void deliver_from(std::string_view node);
    void catch_up();

    store::Store& store_;
    chat::EventBus& bus_;
    std::string node_id_;
    Clock clock_;
    std::int64_t started_after_; // events of other nodes up to this id are older than this node

    std::mutex queue_mutex_;
    std::condition_variable_any queued_;
    std::vector<std::string> outbox_;
    std::int64_t next_sweep_ = 0;

    std::mutex delivery_mutex_;
    std::map<std::string, std::int64_t, std::less<>> delivered_; // node -> last event id delivered

    chat::EventBus::Subscription subscription_;
    std::jthread sender_;
    std::unique_ptr<PgListener> listener_; // last: it hears once the rest is ready
};

} // namespace corvana::server::cluster
