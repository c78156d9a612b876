/*
 * Delivers events on the publishing thread and lets a listener be withdrawn while deliveries are
 * going on. The bus's mutex guards the list of listeners; an Entry's own mutex guards its running
 * count and subscribed flag, and publish holds neither while it calls a listener. publish counts
 * itself into and out of an entry, and unsubscribe waits on that count.
 */
#include "chat/events.hpp"

#include <algorithm>
#include <condition_variable>

namespace corvana::server::chat {

// A listener, and how many threads are inside it right now.
struct EventBus::Entry {
    explicit Entry(Listener function) : listener(std::move(function)) {}

    const Listener listener;
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool subscribed = true;
};

namespace {

// The listeners this thread is inside of, so that one unsubscribing itself does not wait for itself.
// Mutable, but each thread has its own.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
thread_local std::vector<const void*> listeners_running_here;

} // namespace

// The old subscription ends first, which may wait for its listener to finish. Without the self
// check, moving a subscription onto itself would end it.
EventBus::Subscription& EventBus::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        bus_ = other.bus_;
        id_ = other.id_;
        other.bus_ = nullptr;
    }
    return *this;
}

void EventBus::Subscription::reset() {
    if (bus_ != nullptr) {
        bus_->unsubscribe(id_);
        bus_ = nullptr;
    }
}

EventBus::Subscription EventBus::subscribe(Listener listener) {
    const std::scoped_lock lock{mutex_};
    const auto id = next_id_++;
    listeners_.emplace_back(id, std::make_shared<Entry>(std::move(listener)));
    return Subscription{this, id};
}

void EventBus::unsubscribe(std::uint64_t id) {
    std::shared_ptr<Entry> entry;
    {
        const std::scoped_lock lock{mutex_};
        const auto found = std::ranges::find(listeners_, id, &decltype(listeners_)::value_type::first);
        if (found == listeners_.end()) {
            return;
        }
        entry = found->second;
        listeners_.erase(found);
    }
    // Calls of this listener further up this thread's own stack cannot end before this function
    // returns, so they are not waited for. With running at 3 and two of those calls on this
    // thread, the wait ends at 2.
    const auto own = std::ranges::count(listeners_running_here, entry.get());
    std::unique_lock lock{entry->mutex};
    entry->subscribed = false;
    entry->idle.wait(lock, [&] { return entry->running <= own; });
}

// Works on a copy of the list, so listeners may change the list during the loop; one that is added
// meanwhile first hears a later event. The shared pointers keep an erased entry alive until the
// loop is done.
void EventBus::publish(const Event& event) const {
    std::vector<std::shared_ptr<Entry>> entries;
    {
        const std::scoped_lock lock{mutex_};
        entries.reserve(listeners_.size());
        for (const auto& [id, entry] : listeners_) {
            entries.push_back(entry);
        }
    }
    for (const auto& entry : entries) {
        {
            const std::scoped_lock lock{entry->mutex};
            // The copy may be out of date. Testing the flag and raising the count under one lock
            // means that an unsubscribe either prevents this call or sees it and waits.
            if (!entry->subscribed) {
                continue;
            }
            ++entry->running;
        }
        // Leaves the listener however it returns, waking an unsubscribe that waits for it.
        struct Inside {
            explicit Inside(Entry& inside) : entry(inside) { listeners_running_here.push_back(&inside); }
            Inside(const Inside&) = delete;
            Inside& operator=(const Inside&) = delete;
            ~Inside() {
                listeners_running_here.pop_back();
                {
                    const std::scoped_lock lock{entry.mutex};
                    --entry.running;
                }
                entry.idle.notify_all();
            }
            Entry& entry;
        } inside{*entry};
        entry->listener(event);
    }
}

} // namespace corvana::server::chat
