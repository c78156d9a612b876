// The domain events of conversations, on one internal bus.
//
// The conversation engine publishes an event after the change it describes is stored; the live
// channels (visitor and agent), and later webhooks, statistics and logs, subscribe. publish() calls
// every listener on the publishing thread, in the order they subscribed, outside the bus's lock.
// Listeners must return quickly and never block (queue a frame, post work elsewhere); they may
// subscribe, unsubscribe and publish themselves.
//
//     auto subscription = bus.subscribe([](const Event& event) {
//         if (const auto* posted = std::get_if<events::MessagePosted>(&event)) { ... }
//     });
#pragma once

#include "chat/records.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace corvana::server::chat {

// A live connection of the visitor's, so that its own message is not echoed back to it.
using PeerId = std::uint64_t;

// Which side of a conversation did something.
enum class Party { visitor, agent };

namespace events {

struct SessionStarted {
    TenantId tenant;
    std::string session_id;
    bool resumed = false; // a returning visitor continued it
};

struct MessagePosted {
    TenantId tenant;
    MessageRecord message;
    PeerId origin = 0; // the visitor connection that sent it; 0 when none did
    // The conversation as it stood when the message was stored: who serves it, if anyone.
    Status status = Status::ai;
    std::optional<UserId> agent;
};

struct Typing {
    TenantId tenant;
    std::string session_id;
    Party party = Party::visitor;
    bool typing = false;
};

struct Read {
    TenantId tenant;
    std::string session_id;
    Party party = Party::visitor; // who has read the other side's messages
};

// The conversation entered the queue (status waiting) for a human agent.
struct TransferRequested {
    TenantId tenant;
    std::string session_id;
    std::string trigger_type; // manual or the rule's type
    std::string detail;
};

struct SessionAccepted {
    TenantId tenant;
    std::string session_id;
    UserId agent;
    std::string agent_name;
    std::optional<UserId> previous_agent; // set when an administrator took it over from this agent
};

struct SessionClosed {
    TenantId tenant;
    std::string session_id;
    std::optional<UserId> agent; // who closed it, when an agent did
    std::string summary;
};

struct SessionRated {
    TenantId tenant;
    std::string session_id;
    int star = 0;
    std::string note;
};

} // namespace events

using Event = std::variant<events::SessionStarted, events::MessagePosted, events::Typing, events::Read,
                           events::TransferRequested, events::SessionAccepted, events::SessionClosed,
                           events::SessionRated>;

class EventBus {
  public:
    using Listener = std::function<void(const Event&)>;

    // Unsubscribes when destroyed (or reset); the bus must outlive it. Once reset() returns, the
    // listener is neither running on another thread nor called again, so what it refers to may go.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(EventBus* bus, std::uint64_t id) : bus_(bus), id_(id) {}
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept : bus_(other.bus_), id_(other.id_) {
            other.bus_ = nullptr;
        }
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        void reset();

      private:
        EventBus* bus_ = nullptr;
        std::uint64_t id_ = 0;
    };

    [[nodiscard]] Subscription subscribe(Listener listener);
    void publish(const Event& event) const;

  private:
    struct Entry;
    void unsubscribe(std::uint64_t id);

    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Entry>>> listeners_;
};

} // namespace corvana::server::chat
