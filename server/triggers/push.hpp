// Where a trigger's final reply goes: one customer on one of the tenant's messaging channels. The
// platforms' adapters plug in behind Pusher; until they do, every push fails and says why.
#pragma once

#include "auth/caller.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::triggers {

// The channel kinds a trigger may push through, and their names ("企业微信"); nullopt for any other.
// `web` pushes nothing: its runs are only recorded.
std::optional<std::string_view> push_channel_name(std::string_view channel_type);

// How a run's push ended: `skipped` when there was nothing to push (the `web` kind, no reply, a
// failed run).
enum class PushResult { sent, failed, skipped };

std::string_view to_string(PushResult result);
std::optional<PushResult> push_result_from_string(std::string_view text);

struct PushTarget {
    std::string channel_type;
    std::int64_t channel_id = 0;
    std::string user_ref;
};

struct PushOutcome {
    bool sent = false;
    std::string failure; // why it was not sent

    static PushOutcome delivered() { return {true, {}}; }
    static PushOutcome failed(std::string reason) { return {false, std::move(reason)}; }
};

class Pusher {
  public:
    Pusher() = default;
    virtual ~Pusher() = default;
    Pusher(const Pusher&) = delete;
    Pusher& operator=(const Pusher&) = delete;

    virtual PushOutcome push(auth::TenantId tenant, const PushTarget& target, std::string_view text) = 0;
};

// No platform adapter is connected yet: "渠道推送尚未接入：<渠道名>" for every channel.
class UnconnectedPusher final : public Pusher {
  public:
    PushOutcome push(auth::TenantId tenant, const PushTarget& target, std::string_view text) override;
};

} // namespace corvana::server::triggers
