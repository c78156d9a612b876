// Which queued conversation the desk recommends, as a table of small queues.
#include "desk/queue_choice.hpp"

#include <gtest/gtest.h>

namespace corvana::server::desk {
namespace {

// One queue and one agent's view of it. `expected` is the id of the recommended conversation, or
// nullopt when there is nothing to recommend.
struct Case {
    const char* name;
    std::vector<QueuedConversation> queue;
    std::vector<std::string> skills;
    std::map<std::string, int, std::less<>> priority;
    std::optional<std::string> expected;
};

// The defaults give a conversation with no text, no source and a manual trigger, so a row spells
// out just what decides it. The parameters are not in the struct's order: text comes before source
// here, but source and trigger come before text there. Swapping two of these strings would still
// compile.
QueuedConversation queued(std::string id, std::int64_t queued_at, std::string text = {},
                          std::string source = {}, std::string trigger = "manual") {
    return {std::move(id), std::move(source), std::move(trigger), std::move(text), queued_at};
}

// Checks the ranking from the strongest rule to the weakest: channel priority, then the number of
// matched skills, then the longest wait.
TEST(QueueChoice, PriorityThenSkillsThenWaitingTime) {
    // Where a skill or a priority should decide, the expected conversation has the later
    // `queued_at`, so waiting time alone would pick the other one. In the priority row "old" has
    // waited since 100 and matches a skill, yet "line", queued at 300, wins through its priority
    // of 5. In the row on more matched skills, "two" meets both 售后 and 财务 while "one" meets just
    // 售后, so two matches beat one and the longer wait.
    const Case cases[] = {
        {"empty queue", {}, {"售后"}, {}, std::nullopt},
        {"longest wait without skills", {queued("new", 200), queued("old", 100)}, {}, {}, "old"},
        {"a topic word matches a preset skill",
         {queued("old", 100, "运费多少"), queued("new", 200, "我要退货")},
         {"售后"},
         {},
         "new"},
        {"a skill naming the channel",
         {queued("old", 100), queued("wa", 200, "", "whatsapp")},
         {"whatsapp"},
         {},
         "wa"},
        {"an empty source is the web channel",
         {queued("mail", 100, "", "email"), queued("web", 200)},
         {"web"},
         {},
         "web"},
        {"a page address is the web channel",
         {queued("mail", 100, "", "email"), queued("page", 200, "", "https://shop.example.com/item/1")},
         {"web"},
         {},
         "page"},
        {"negative emotion calls for 投诉",
         {queued("old", 100), queued("angry", 200, "太慢了", "", "negative_emotion")},
         {"投诉"},
         {},
         "angry"},
        {"a custom skill found in the visitor's words",
         {queued("old", 100, "你好"), queued("vip", 200, "我是钻石会员")},
         {"钻石会员"},
         {},
         "vip"},
        {"channel priority beats skills and waiting",
         {queued("old", 100, "退货"), queued("line", 300, "", "line")},
         {"售后"},
         {{"line", 5}},
         "line"},
        {"more matched skills first",
         {queued("one", 100, "退货"), queued("two", 200, "退货 发票")},
         {"售后", "财务"},
         {},
         "two"},
        {"a blank skill matches nothing", {queued("old", 100), queued("new", 200, "x")}, {""}, {}, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two optionals are compared as a whole, so an unexpected recommendation for an empty
        // queue fails just as a wrong id does.
        EXPECT_EQ(choose_next(c.queue, c.skills, c.priority), c.expected);
    }
}

} // namespace
} // namespace corvana::server::desk
