// Which bot takes a conversation: by trigger keyword, else the channel's default.
#include "chat/bot_routing.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using chat::BotRoute;
using Why = chat::RoutedBot::Why;

// Fills BotRoute by position: id, channels, keywords, the default flag, the active flag and the
// time it was made default. A keyword bot is active but no default, so its time of 0 plays no part
// in the routing. Leaving out the channels means the bot serves them all.
BotRoute keyword_bot(std::int64_t id, std::vector<std::string> keywords,
                     std::vector<std::string> channels = {}) {
    return {id, std::move(channels), std::move(keywords), false, true, 0};
}

// The mirror image of keyword_bot: no keywords and the default flag set, so this bot can be chosen
// through the channel default but not by a keyword. The value of since decides between several
// defaults.
BotRoute default_bot(std::int64_t id, std::int64_t since, std::vector<std::string> channels = {}) {
    return {id, std::move(channels), {}, true, true, since};
}

// Takes the bot by value, so the flag is cleared on a copy and the result can be used straight
// inside a case's list.
BotRoute inactive(BotRoute bot) {
    bot.active = false;
    return bot;
}

TEST(BotRoutingTest, KeywordThenChannelDefaultThenNone) {
    struct Case {
        const char* what;
        std::vector<BotRoute> bots;
        const char* channel;
        const char* text;
        // Since 0 stands for no bot here, no bot in the table may be given the id 0.
        std::int64_t bot_id; // 0: none
        Why why;
        const char* keyword;
    };
    // Two cases rest on how text is compared. Full-width "ｖｉｐ-会员" hits the keyword "VIP 会员"
    // because letter case, width and separators are evened out on both sides. In "vip退货", "退货"
    // takes six bytes but is two characters, while "vip" is three of each, so bot 2 wins; counting
    // bytes would pick bot 1.
    const Case cases[] = {
        {"keyword hit",
         {keyword_bot(1, {"退货"}), default_bot(2, 10)},
         "web",
         "我想退货",
         1,
         Why::keyword,
         "退货"},
        {"keyword matched normalised",
         {keyword_bot(1, {"VIP 会员"}), default_bot(2, 10)},
         "web",
         "我是ｖｉｐ-会员",
         1,
         Why::keyword,
         "VIP 会员"},
        {"keyword beats an earlier default",
         {default_bot(2, 10), keyword_bot(5, {"发票"})},
         "web",
         "开发票",
         5,
         Why::keyword,
         "发票"},
        {"longest keyword wins",
         {keyword_bot(1, {"退"}), keyword_bot(2, {"退货"})},
         "web",
         "退货",
         2,
         Why::keyword,
         "退货"},
        {"length in characters, not bytes",
         {keyword_bot(1, {"退货"}), keyword_bot(2, {"vip"})},
         "web",
         "vip退货",
         2,
         Why::keyword,
         "vip"},
        {"same length: smaller id",
         {keyword_bot(7, {"退货"}), keyword_bot(3, {"发货"})},
         "web",
         "发货退货",
         3,
         Why::keyword,
         "发货"},
        {"no keyword hit: default",
         {keyword_bot(1, {"退货"}), default_bot(2, 10)},
         "web",
         "你好",
         2,
         Why::channel_default,
         ""},
        {"last made default wins",
         {default_bot(1, 30), default_bot(2, 20), default_bot(3, 10)},
         "web",
         "你好",
         1,
         Why::channel_default,
         ""},
        {"same moment: larger id",
         {default_bot(4, 10), default_bot(9, 10), default_bot(6, 10)},
         "web",
         "你好",
         9,
         Why::channel_default,
         ""},
        {"channel filter",
         {keyword_bot(1, {"退货"}, {"wechat"}), default_bot(2, 10, {"web"})},
         "web",
         "退货",
         2,
         Why::channel_default,
         ""},
        {"empty channels serve all",
         {keyword_bot(1, {"退货"}, {}), default_bot(2, 10, {"web"})},
         "app",
         "退货",
         1,
         Why::keyword,
         "退货"},
        {"default of another channel",
         {default_bot(1, 50, {"app"}), default_bot(2, 10, {"web"})},
         "web",
         "你好",
         2,
         Why::channel_default,
         ""},
        {"inactive keyword bot",
         {inactive(keyword_bot(1, {"退货"})), default_bot(2, 10)},
         "web",
         "退货",
         2,
         Why::channel_default,
         ""},
        {"inactive default",
         {inactive(default_bot(1, 50)), default_bot(2, 10)},
         "web",
         "你好",
         2,
         Why::channel_default,
         ""},
        {"keyword-less default not picked by keyword",
         {default_bot(1, 50), keyword_bot(2, {"退货"})},
         "web",
         "退货",
         2,
         Why::keyword,
         "退货"},
        {"keyword empty once normalised",
         {keyword_bot(1, {"**"}), default_bot(2, 10)},
         "web",
         "**",
         2,
         Why::channel_default,
         ""},
        {"nothing matches",
         {keyword_bot(1, {"退货"}), default_bot(2, 10, {"app"})},
         "web",
         "你好",
         0,
         Why::keyword,
         ""},
        {"no bots", {}, "web", "你好", 0, Why::keyword, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto routed = chat::route_bot(c.bots, c.channel, c.text);
        // Folds an empty result into 0 to compare both outcomes in one line. ASSERT ends the whole
        // test at the first wrong bot, as its reason and keyword would then say nothing useful.
        ASSERT_EQ(routed ? routed->bot_id : 0, c.bot_id);
        // Where no bot is expected, the why and keyword in the table are mere fillers and are not
        // compared.
        if (routed) {
            EXPECT_EQ(routed->why, c.why);
            // The keyword comes back as the bot has it configured, "VIP 会员", and not as the
            // visitor typed it. For a channel default it must be empty.
            EXPECT_EQ(routed->keyword, c.keyword);
        }
    }
}

} // namespace
} // namespace corvana::server::testing
