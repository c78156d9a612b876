/*
 * Keeps track of the live connections, visitors' by session and agents' by tenant, and sends
 * frames or closes to a chosen group of them. Joining adds an entry and hands back a Membership,
 * through which that same entry is later removed. The sending and closing methods get their
 * targets from members, which copies them under the mutex and releases it, so no peer is called
 * while the lock is held. One mutex guards both tables.
 */
#include "ws/channel_hub.hpp"

#include <atomic>

namespace corvana::server::ws {

// Ids start at 1, which leaves 0 free to mean "leave nobody out" in members. The atomic counter
// keeps them distinct across threads.
PeerId next_peer_id() {
    static std::atomic<PeerId> next{1};
    return next++;
}

// The source loses its hub, so the entry is removed once, by the new owner.
ChannelHub::Membership::Membership(Membership&& other) noexcept
    : hub_(other.hub_), kind_(other.kind_), key_(std::move(other.key_)), peer_(other.peer_) {
    other.hub_ = nullptr;
}

ChannelHub::Membership& ChannelHub::Membership::operator=(Membership&& other) noexcept {
    if (this != &other) {
        // The entry held so far has to go first, or it would stay in the table with no one to
        // remove it. On a self-move this would drop the live entry, hence the test above.
        leave();
        hub_ = other.hub_;
        kind_ = other.kind_;
        key_ = std::move(other.key_);
        peer_ = other.peer_;
        other.hub_ = nullptr;
    }
    return *this;
}

void ChannelHub::Membership::leave() {
    if (hub_ != nullptr) {
        hub_->leave(kind_, key_, peer_);
        // Makes a second call do nothing.
        hub_ = nullptr;
    }
}

ChannelHub::Membership ChannelHub::join_session(std::string_view session_id,
                                                const std::shared_ptr<Peer>& peer) {
    const std::scoped_lock lock{mutex_};
    // The user is stored as 0: lookups by session pass no user to filter on.
    sessions_[std::string(session_id)].push_back({peer->id(), peer, 0});
    return Membership{this, Membership::Kind::session, std::string(session_id), peer->id()};
}

ChannelHub::Membership ChannelHub::join_agents(auth::TenantId tenant, auth::UserId user,
                                               const std::shared_ptr<Peer>& peer) {
    const std::scoped_lock lock{mutex_};
    // Each connection has its own entry. An agent 7 with two tabs open has two entries with
    // different ids and the same user, so frames for agent 7 reach both.
    agents_[agents_key(tenant)].push_back({peer->id(), peer, user.value});
    return Membership{this, Membership::Kind::agents, agents_key(tenant), peer->id()};
}

void ChannelHub::leave(Membership::Kind kind, const std::string& key, PeerId peer) {
    const std::scoped_lock lock{mutex_};
    auto& table = kind == Membership::Kind::session ? sessions_ : agents_;
    const auto found = table.find(key);
    if (found == table.end()) {
        return;
    }
    std::erase_if(found->second, [peer](const Member& member) { return member.id == peer; });
    // Keys without members are erased, so ended sessions do not pile up in the table.
    if (found->second.empty()) {
        table.erase(found);
    }
}

// Finds the peers under a key, without the connection `except` and, when `user` is given, only
// that user's. The table comes in by reference and is not read until the lock is taken, so callers
// must not hold the mutex.
std::vector<std::shared_ptr<Peer>> ChannelHub::members(const Table& table, std::string_view key,
                                                       PeerId except,
                                                       std::optional<std::int64_t> user) const {
    // Weak copies: taking no ownership under the lock means no peer can be destroyed there by
    // dropping its last reference.
    std::vector<std::weak_ptr<Peer>> copied;
    {
        const std::scoped_lock lock{mutex_};
        const auto found = table.find(key);
        if (found == table.end()) {
            return {};
        }
        for (const auto& member : found->second) {
            if (member.id != except && (!user || member.user == *user)) {
                copied.push_back(member.peer);
            }
        }
    }
    std::vector<std::shared_ptr<Peer>> alive;
    for (const auto& weak : copied) {
        // A peer that ended after the copy is skipped. The others are owned by the result, so they
        // live at least until the caller has finished with them.
        if (auto peer = weak.lock()) {
            alive.push_back(std::move(peer));
        }
    }
    return alive;
}

void ChannelHub::to_session(std::string_view session_id, const Frame& frame, PeerId except) const {
    for (const auto& peer : members(sessions_, session_id, except, std::nullopt)) {
        peer->send(frame);
    }
}

void ChannelHub::to_agents(auth::TenantId tenant, const Frame& frame,
                           std::optional<auth::UserId> only) const {
    const auto user = only ? std::optional(only->value) : std::nullopt;
    // An empty `only` becomes an empty user, which matches every agent of the tenant; 0 excludes
    // no connection.
    for (const auto& peer : members(agents_, agents_key(tenant), 0, user)) {
        peer->send(frame);
    }
}

void ChannelHub::close_session(std::string_view session_id, std::uint16_t code) const {
    // The loop runs over a copy, so a member leaving the table meanwhile does not disturb it.
    for (const auto& peer : members(sessions_, session_id, 0, std::nullopt)) {
        peer->close(code);
    }
}

void ChannelHub::close_agents(auth::TenantId tenant, std::uint16_t code,
                              std::optional<auth::UserId> only) const {
    const auto user = only ? std::optional(only->value) : std::nullopt;
    for (const auto& peer : members(agents_, agents_key(tenant), 0, user)) {
        peer->close(code);
    }
}

// Counts open connections, not people, and only peers still alive at the moment of asking.
std::size_t ChannelHub::session_connections(std::string_view session_id) const {
    return members(sessions_, session_id, 0, std::nullopt).size();
}

std::size_t ChannelHub::agent_connections(auth::TenantId tenant) const {
    return members(agents_, agents_key(tenant), 0, std::nullopt).size();
}

// Reads the entries directly, without checking whether the peers are alive: an agent counts until
// the last of their memberships has left.
std::set<std::int64_t> ChannelHub::connected_agents(auth::TenantId tenant) const {
    const std::scoped_lock lock{mutex_};
    std::set<std::int64_t> users;
    if (const auto found = agents_.find(agents_key(tenant)); found != agents_.end()) {
        for (const auto& member : found->second) {
            users.insert(member.user);
        }
    }
    return users;
}

cluster::AgentRoster ChannelHub::agent_roster() const {
    const std::scoped_lock lock{mutex_};
    cluster::AgentRoster roster;
    for (const auto& [tenant, members] : agents_) {
        std::set<std::int64_t> users;
        for (const auto& member : members) {
            // Lists an agent once per tenant: user 7 with two connections under tenant 3 gives a
            // single {3, 7}. The set is new for each tenant, so the same user under another tenant
            // would be listed there too.
            if (users.insert(member.user).second) {
                // Turns the key back into a number, so agents_key must keep producing text that
                // std::stoll can read; it throws on anything else.
                roster.push_back({auth::TenantId{std::stoll(tenant)}, auth::UserId{member.user}});
            }
        }
    }
    return roster;
}

} // namespace corvana::server::ws
