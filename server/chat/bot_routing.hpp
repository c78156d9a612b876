// Which bot answers a conversation: one whose trigger keyword the visitor's text contains, else the
// channel's default bot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

struct BotRoute {
    std::int64_t id = 0;
    std::vector<std::string> channel_types; // empty: every channel
    std::vector<std::string> routing_keywords;
    bool is_default = false;
    bool active = true;
    std::int64_t default_since = 0; // when it was last made default (unix seconds); the last set wins
};

struct RoutedBot {
    enum class Why { keyword, channel_default };
    std::int64_t bot_id = 0;
    Why why = Why::keyword;
    std::string keyword; // the keyword that hit, for Why::keyword
};

// Among the active bots that serve `channel`: the one whose trigger keyword the text hits (keyword match
// case-insensitive on the normalised text of normalised_for_matching; when several bots hit, the longest
// keyword wins, then the smaller id); else the channel's default bot (several: the largest default_since,
// then the larger id); else none. Keyword length is counted in characters of the normalised keyword.
std::optional<RoutedBot> route_bot(const std::vector<BotRoute>& bots, std::string_view channel,
                                   std::string_view text);

} // namespace corvana::server::chat
