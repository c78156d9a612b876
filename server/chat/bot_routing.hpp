// STUB until merged
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
namespace corvana::server::chat {
struct BotRoute {
    std::int64_t id = 0;
    std::vector<std::string> channel_types;
    std::vector<std::string> routing_keywords;
    bool is_default = false;
    bool active = true;
    std::int64_t default_since = 0;
};
struct RoutedBot {
    enum class Why { keyword, channel_default };
    std::int64_t bot_id = 0;
    Why why = Why::keyword;
    std::string keyword;
};
std::optional<RoutedBot> route_bot(const std::vector<BotRoute>& bots, std::string_view channel, std::string_view text);
}
