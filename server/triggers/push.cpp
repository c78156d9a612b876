/*
 * Translates push results and channel kinds to and from their texts by scanning two constant
 * tables, and supplies the pusher that refuses each push with a reason naming the channel.
 */
#include "triggers/push.hpp"

#include <array>
#include <utility>

namespace corvana::server::triggers {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> channel_names{{
    {"web", "web"},
    {"wechat", "微信公众号"},
    {"miniapp", "微信小程序"},
    {"douyin", "抖音"},
    {"wecom", "企业微信"},
}};

constexpr std::array<std::pair<PushResult, std::string_view>, 3> push_results{{
    {PushResult::sent, "sent"},
    {PushResult::failed, "failed"},
    {PushResult::skipped, "skipped"},
}};

} // namespace

std::string_view to_string(PushResult result) {
    for (const auto& [value, text] : push_results) {
        if (value == result) {
            return text;
        }
    }
    // The table has a row for each of the three results, so this is reached only by a value
    // outside them; a result added without a row would read as skipped.
    return "skipped";
}

std::optional<PushResult> push_result_from_string(std::string_view text) {
    for (const auto& [value, name] : push_results) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> push_channel_name(std::string_view channel_type) {
    for (const auto& [type, name] : channel_names) {
        if (type == channel_type) {
            return name;
        }
    }
    return std::nullopt;
}

// "wechat" ends the reason with 微信公众号; a kind the table lacks ends it with the kind itself.
PushOutcome UnconnectedPusher::push(auth::TenantId /*tenant*/, const PushTarget& target,
                                    std::string_view /*text*/) {
    return PushOutcome::failed(
        "渠道推送尚未接入：" +
        std::string(push_channel_name(target.channel_type).value_or(target.channel_type)));
}

} // namespace corvana::server::triggers
