// Which live connections belong to which conversation and which tenant's agents.
//
// The visitor channel joins each visitor connection to its session; the agent channel joins each
// agent connection to its tenant. Sending serialises a frame once and hands it to each member's
// queue: the members are copied (as weak pointers) under the lock and sent to outside it, so a slow
// or closing connection never holds up the others or the hub.
#pragma once

#include "chat/events.hpp"
#include "cluster/records.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::ws {

using chat::PeerId;
using Frame = std::shared_ptr<const std::string>;

// One live connection that frames can be sent to. Both calls are thread-safe and never block.
class Peer {
  public:
    virtual ~Peer() = default;
    virtual PeerId id() const = 0;
    virtual void send(Frame frame) = 0;
    // Sends what is queued, then closes with this WebSocket close code.
    virtual void close(std::uint16_t code) = 0;
};

class ChannelHub {
  public:
    // Leaves the hub when destroyed; the hub must outlive it.
    class Membership {
      public:
        Membership() = default;
        ~Membership() { leave(); }
        Membership(Membership&& other) noexcept;
        Membership& operator=(Membership&& other) noexcept;
        Membership(const Membership&) = delete;
        Membership& operator=(const Membership&) = delete;
        void leave();

      private:
        friend class ChannelHub;
        enum class Kind { session, agents };
        Membership(ChannelHub* hub, Kind kind, std::string key, PeerId peer)
            : hub_(hub), kind_(kind), key_(std::move(key)), peer_(peer) {}
        ChannelHub* hub_ = nullptr;
        Kind kind_ = Kind::session;
        std::string key_;
        PeerId peer_ = 0;
    };

    [[nodiscard]] Membership join_session(std::string_view session_id, const std::shared_ptr<Peer>& peer);
    [[nodiscard]] Membership join_agents(auth::TenantId tenant, auth::UserId user,
                                         const std::shared_ptr<Peer>& peer);

    // To every connection of the session but `except`.
    void to_session(std::string_view session_id, const Frame& frame, PeerId except = 0) const;
    // To every agent connection of the tenant, or only to those of one user.
    void to_agents(auth::TenantId tenant, const Frame& frame,
                   std::optional<auth::UserId> only = std::nullopt) const;
    // Closes every connection of the session.
    void close_session(std::string_view session_id, std::uint16_t code) const;
    // Closes every agent connection of the tenant, or only those of one user, with this WebSocket
    // close code.
    void close_agents(auth::TenantId tenant, std::uint16_t code, std::optional<auth::UserId> only = {}) const;

    std::size_t session_connections(std::string_view session_id) const;
    std::size_t agent_connections(auth::TenantId tenant) const;
    // The users of the tenant with at least one agent connection.
    std::set<std::int64_t> connected_agents(auth::TenantId tenant) const;
    // Every user with at least one agent connection, of any tenant.
    cluster::AgentRoster agent_roster() const;

  private:
    struct Member {
        PeerId id = 0;
        std::weak_ptr<Peer> peer;
        std::int64_t user = 0; // agents only
    };
    using Table = std::map<std::string, std::vector<Member>, std::less<>>;

    void leave(Membership::Kind kind, const std::string& key, PeerId peer);
    std::vector<std::shared_ptr<Peer>> members(const Table& table, std::string_view key, PeerId except,
                                               std::optional<std::int64_t> user) const;
    static std::string agents_key(auth::TenantId tenant) { return std::to_string(tenant.value); }

    mutable std::mutex mutex_;
    Table sessions_;
    Table agents_;
};

// A new connection id, unique for the life of the process.
PeerId next_peer_id();

} // namespace corvana::server::ws
