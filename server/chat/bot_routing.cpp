// STUB until merged
#include "chat/bot_routing.hpp"
#include <algorithm>
namespace corvana::server::chat {
std::optional<RoutedBot> route_bot(const std::vector<BotRoute>& bots, std::string_view channel, std::string_view text) {
    const BotRoute* best_default = nullptr;
    for (const auto& bot : bots) {
        if (!bot.active) continue;
        if (!bot.channel_types.empty() && std::find(bot.channel_types.begin(), bot.channel_types.end(), channel) == bot.channel_types.end()) continue;
        for (const auto& k : bot.routing_keywords) {
            if (!k.empty() && text.find(k) != std::string_view::npos) return RoutedBot{bot.id, RoutedBot::Why::keyword, k};
        }
        if (bot.is_default && (!best_default || bot.default_since > best_default->default_since)) best_default = &bot;
    }
    if (best_default) return RoutedBot{best_default->id, RoutedBot::Why::channel_default, {}};
    return std::nullopt;
}
}
