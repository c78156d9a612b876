#include "chat/events.hpp"

#include <algorithm>

namespace corvana::server::chat {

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
    listeners_.emplace_back(id, std::make_shared<const Listener>(std::move(listener)));
    return Subscription{this, id};
}

void EventBus::unsubscribe(std::uint64_t id) {
    const std::scoped_lock lock{mutex_};
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void EventBus::publish(const Event& event) const {
    std::vector<std::shared_ptr<const Listener>> listeners;
    {
        const std::scoped_lock lock{mutex_};
        listeners.reserve(listeners_.size());
        for (const auto& [id, listener] : listeners_) {
            listeners.push_back(listener);
        }
    }
    for (const auto& listener : listeners) {
        (*listener)(event);
    }
}

} // namespace corvana::server::chat
