/*
 * Joins the local event bus to the node_events table in both directions. Outgoing events pass
 * through outbox_ to the sender thread, which writes them in batches and notifies the channel;
 * incoming ones are read in the listener's callbacks and published on the bus. The thread-local
 * relaying_in ties the halves together, keeping a received event from going out again. delivered_
 * holds the position reached for each node, starting from the latest id found at construction.
 */
#include "cluster/event_relay.hpp"

#include "chat/event_codec.hpp"
#include "cluster/node_store.hpp"
#include "log.hpp"

namespace corvana::server::cluster {

namespace {

constexpr std::int64_t kept_seconds = 60; // how long an event waits in the table for slow nodes

// Set while this thread publishes an event that came from another node, so that it is not sent back.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): one per thread
thread_local bool relaying_in = false;

class RelayingIn {
  public:
    RelayingIn() { relaying_in = true; }
    ~RelayingIn() { relaying_in = false; }
    RelayingIn(const RelayingIn&) = delete;
    RelayingIn& operator=(const RelayingIn&) = delete;
    RelayingIn(RelayingIn&&) = delete;
    RelayingIn& operator=(RelayingIn&&) = delete;
};

} // namespace

EventRelay::EventRelay(store::Store& store, chat::EventBus& bus, std::string url, std::string node_id,
                       Clock clock)
    : store_(store), bus_(bus), node_id_(std::move(node_id)), clock_(std::move(clock)),
      started_after_(store_.read([](store::Database& db) { return latest_event_id(db); })),
      subscription_(bus_.subscribe([this](const chat::Event& event) { queue(event); })),
      sender_([this](const std::stop_token& stop) { send(stop); }),
      listener_(std::make_unique<PgListener>(
          std::move(url), std::string(events_channel), [this] { catch_up(); },
          [this](std::string_view node) { deliver_from(node); })) {}

EventRelay::~EventRelay() {
    // The order matters: without the listener no more events come in from other nodes, and without
    // the subscription no more are queued. Only then is the sender told to stop, and it empties
    // outbox_ before it returns.
    listener_.reset();
    subscription_.reset();
    sender_.request_stop();
    sender_.join();
}

void EventRelay::queue(const chat::Event& event) {
    if (relaying_in) {
        return;
    }
    auto payload = chat::encode_event(event);
    {
        const std::scoped_lock lock{queue_mutex_};
        outbox_.push_back(std::move(payload));
    }
    queued_.notify_one();
}

void EventRelay::send(const std::stop_token& stop) {
    while (true) {
        std::vector<std::string> batch;
        {
            std::unique_lock lock{queue_mutex_};
            // With events queued this returns at once even after a stop request, so an empty
            // outbox_ here means a stop.
            queued_.wait(lock, stop, [this] { return !outbox_.empty(); });
            if (outbox_.empty()) {
                return; // stopped with nothing left to send
            }
            batch.swap(outbox_);
        }
        const auto now = to_unix_seconds(clock_());
        try {
            store_.write([&](store::Database& db) {
                for (const auto& payload : batch) {
                    put_event(db, node_id_, payload, now);
                }
                notify(db, events_channel, node_id_);
                if (now >= next_sweep_) {
                    remove_events_before(db, now - kept_seconds);
                }
            });
            // Moved on only after the write succeeded, so a sweep whose transaction failed stays
            // due. Sweeps are at least 10 seconds apart (60 / 6).
            if (now >= next_sweep_) {
                next_sweep_ = now + kept_seconds / 6;
            }
        } catch (const std::exception& error) {
            log::error("cluster: " + std::to_string(batch.size()) + " events not passed on: " + error.what());
        }
    }
}

// Whatever was sent while this node was not listening: every node's events after those it has.
void EventRelay::catch_up() {
    const auto nodes =
        store_.read([&](store::Database& db) { return nodes_with_events_after(db, started_after_); });
    for (const auto& node : nodes) {
        deliver_from(node);
    }
}

void EventRelay::deliver_from(std::string_view node) {
    if (node == node_id_) {
        return;
    }
    const std::scoped_lock lock{delivery_mutex_};
    // Keeps the position of a node already known; a new one starts at started_after_.
    const auto last = delivered_.try_emplace(std::string(node), started_after_).first;
    const auto events =
        store_.read([&](store::Database& db) { return events_after(db, node, last->second); });
    for (const auto& [id, payload] : events) {
        // Advanced before decoding, so an event that cannot be read is logged once and passed over
        // instead of being read again at each notification.
        last->second = id;
        if (const auto event = chat::decode_event(payload)) {
            const RelayingIn marked;
            bus_.publish(*event);
        } else {
            log::error("cluster: an event from node " + std::string(node) + " could not be read");
        }
    }
}

} // namespace corvana::server::cluster
