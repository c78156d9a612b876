/*
 * Picks the bot for one message in a single pass over the routes, tracking the best keyword hit
 * and the best default side by side. The default is used only when no keyword hit at all. The pass
 * holds pointers into the caller's vector and copies the id and keyword out at the end.
 */
#include "chat/bot_routing.hpp"

#include "chat/sensitive_words.hpp"
#include "utf8.hpp"

#include <algorithm>

namespace corvana::server::chat {

namespace {

bool serves(const BotRoute& bot, std::string_view channel) {
    return bot.active &&
           (bot.channel_types.empty() || std::find(bot.channel_types.begin(), bot.channel_types.end(),
                                                   channel) != bot.channel_types.end());
}

struct KeywordHit {
    const BotRoute* bot = nullptr;
    const std::string* keyword = nullptr;
    std::size_t length = 0;

    // Lengths are in characters, not bytes: a four-letter Latin keyword beats a two-character
    // Chinese one of six bytes. Equal lengths within one bot keep the keyword listed first.
    bool beats(const KeywordHit& other) const {
        return other.bot == nullptr || length > other.length ||
               (length == other.length && bot->id < other.bot->id);
    }
};

} // namespace

std::optional<RoutedBot> route_bot(const std::vector<BotRoute>& bots, std::string_view channel,
                                   std::string_view text) {
    const auto haystack = normalised_for_matching(text);
    KeywordHit best_hit;
    const BotRoute* best_default = nullptr;
    for (const auto& bot : bots) {
        if (!serves(bot, channel)) {
            continue;
        }
        for (const auto& keyword : bot.routing_keywords) {
            const auto needle = normalised_for_matching(keyword);
            const KeywordHit hit{&bot, &keyword, utf8_length(needle)};
            // An empty needle is found in any text, so without this test a keyword that normalises
            // to nothing would hit every message.
            if (!needle.empty() && haystack.find(needle) != std::string::npos && hit.beats(best_hit)) {
                best_hit = hit;
            }
        }
        if (bot.is_default &&
            (best_default == nullptr || bot.default_since > best_default->default_since ||
             (bot.default_since == best_default->default_since && bot.id > best_default->id))) {
            best_default = &bot;
        }
    }
    if (best_hit.bot != nullptr) {
        return RoutedBot{best_hit.bot->id, RoutedBot::Why::keyword, *best_hit.keyword};
    }
    if (best_default != nullptr) {
        return RoutedBot{best_default->id, RoutedBot::Why::channel_default, {}};
    }
    return std::nullopt;
}

} // namespace corvana::server::chat
