// Prints how long the answering pipeline takes to decide who answers a visitor's message, in a
// tenant with 5,000 sensitive words, 50 transfer rules, 20 bots and their knowledge: the automaton's
// build, then the decision per message (p50 / p99 over a mix of messages), as the engine takes it
// inside its transaction (loading aside).
#include "chat/decision.hpp"
#include "chat/text_folding.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvana::server::chat;
using Clock = std::chrono::steady_clock;

// Common CJK ideographs (the first 3,000 of the block), so that words share prefixes as real ones do.
std::string random_chinese(std::mt19937& random, int length) {
    // These characters take three bytes each in UTF-8, so a text of n characters has 3n bytes.
    std::uniform_int_distribution<int> ideograph{0x4E00, 0x4E00 + 3000};
    std::string text;
    for (int i = 0; i < length; ++i) {
        append_utf8(text, static_cast<char32_t>(ideograph(random)));
    }
    return text;
}

// The clock is steady, so a change of the system time during a run cannot distort a figure.
double microseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::vector<std::string> some_words(std::mt19937& random, int count) {
    std::uniform_int_distribution<int> length{2, 4};
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        words.push_back(random_chinese(random, length(random)));
    }
    return words;
}

// Whole sentences as visitors write them, some holding a keyword that main gives to a rule and one
// repeating a question of the global knowledge. They come first in the message list.
constexpr const char* real_messages[] = {
    "你好，我的订单什么时候发货",
    "运费多少",
    "可以开发票吗",
    "我要转人工",
    "你们这服务太差了我很生气！！！",
    "退货怎么操作",
    "积分怎么用",
    "着火了救命",
    "会员有什么权益",
    "今天天气怎么样",
    "Can I get an invoice?",
    "发票抬头写错了能改吗",
    "不用转人工了，谢谢",
    "直播间优惠还有吗",
};

} // namespace

int main() {
    // A fixed seed makes runs comparable. The generator is shared by all the steps below, so
    // adding or moving a draw changes the data that follows.
    std::mt19937 random{42};

    std::vector<SensitiveWord> words;
    words.reserve(5000);
    for (const auto& word : some_words(random, 5000)) {
        // The size is read before the word is added: the first word gets id 1 and is a flag, the
        // next three are blocks, and so on, which makes 1,250 flags and 3,750 blocks.
        words.push_back({static_cast<std::int64_t>(words.size() + 1), word,
                         words.size() % 4 == 0 ? SensitiveAction::flag : SensitiveAction::block});
    }
    const auto build_start = Clock::now();
    const SensitiveMatcher sensitive{words};
    const auto build = microseconds_since(build_start);

    std::vector<TransferRule> rules;
    rules.reserve(50);
    const char* types[] = {"explicit_request", "negative_emotion", "emergency_safety"};
    for (int id = 1; id <= 50; ++id) {
        rules.push_back(
            {id, "规则" + std::to_string(id), types[id % 3], some_words(random, 5), 0.5, id, true, false});
    }
    // Random keywords would hardly occur in the real messages, so the first three rules get words
    // that do: "我要转人工" contains "转人工", and "着火了救命" contains both "着火" and "救命".
    rules[0].keywords = {"转人工", "人工客服", "人工"};
    rules[1].keywords = {"投诉", "太差", "垃圾", "生气"};
    rules[2].keywords = {"着火", "救命", "报警"};

    const char* channels[] = {"web", "wechat_mp", "miniapp", "douyin", "wecom"};
    std::vector<BotRoute> bots;
    std::vector<KnowledgeIndex> bot_knowledge;
    bots.reserve(20);
    bot_knowledge.reserve(20);
    for (int id = 1; id <= 20; ++id) {
        // Ids run from 1 to 20 over five channels, so each channel gets four bots; bot 5 takes
        // channels[0], "web".
        bots.push_back({id, {channels[id % 5]}, some_words(random, 4), id % 5 == 0, true, id});
        std::vector<KnowledgeEntry> entries;
        entries.reserve(20);
        for (int i = 0; i < 20; ++i) {
            // Entry ids do not collide: bot 1 has 100 to 119, bot 20 has 2000 to 2019, and the
            // global entries start at 100000, apart from the single id 1.
            entries.push_back({id * 100 + i, random_chinese(random, 8), random_chinese(random, 30)});
        }
        bot_knowledge.emplace_back(entries);
    }
    std::vector<KnowledgeEntry> global;
    global.reserve(501);
    for (int i = 0; i < 500; ++i) {
        // The line break separates two phrasings of one question.
        global.push_back({100000 + i, random_chinese(random, 8) + "\n" + random_chinese(random, 6),
                          random_chinese(random, 40)});
    }
    // Its first phrasing is word for word one of the real messages, so the global knowledge has at
    // least one exact match.
    global.push_back({1, "可以开发票吗\n发票怎么开", "支持电子发票"});
    const KnowledgeIndex global_knowledge{global};
    const KnowledgeLookup knowledge = [&](std::optional<std::int64_t> bot) {
        // No bot means the global index; otherwise the id leads to a position, bot 1 to index 0.
        // This relies on the ids being consecutive from 1 and on bot_knowledge keeping its order.
        return bot ? &bot_knowledge[static_cast<std::size_t>(*bot - 1)] : &global_knowledge;
    };

    // Real questions, and random ones that sometimes carry a bot's keyword or a sensitive word.
    std::vector<std::string> messages(std::begin(real_messages), std::end(real_messages));
    std::uniform_int_distribution<int> length{4, 80};
    std::uniform_int_distribution<std::size_t> pick_bot{0, bots.size() - 1};
    std::uniform_int_distribution<std::size_t> pick_word{0, words.size() - 1};
    while (messages.size() < 2000) {
        auto text = random_chinese(random, length(random));
        // The current size is the new message's index. After the 14 real messages, indexes 15, 20,
        // 25 and so on carry a bot's keyword, and multiples of 50 carry a sensitive word as well,
        // since they are also multiples of 5.
        if (messages.size() % 5 == 0) {
            text += bots[pick_bot(random)].routing_keywords.front();
        }
        if (messages.size() % 50 == 0) {
            text += words[pick_word(random)].word;
        }
        messages.push_back(std::move(text));
    }

    std::vector<double> times;
    int answered_by_bot = 0;
    // Three rounds over 2,000 messages give 6,000 samples, and a message answered by a bot is
    // counted once in each round.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            PipelineInput input;
            input.text = messages[i];
            input.channel = channels[i % 5];
            input.sensitive = &sensitive;
            input.rules = &rules;
            input.bots = &bots;
            // The input is filled before the clock starts, so copying the text is not part of the
            // figure.
            const auto start = Clock::now();
            const auto decision = decide(input, knowledge);
            times.push_back(microseconds_since(start));
            answered_by_bot += decision.bot ? 1 : 0;
        }
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        // Takes a sample by rank from the sorted times, without interpolation: of 6,000, the share
        // 0.99 gives index 5939 (0.99 × 5999, cut down).
        return times[static_cast<std::size_t>(share * static_cast<double>(times.size() - 1))];
    };
    std::printf("automaton of %zu words built in %.1f ms\n", sensitive.size(), build / 1000);
    std::printf("decision per message (%zu messages, %d by a bot): p50 %.0f µs, p99 %.0f µs, max %.0f µs\n",
                times.size(), answered_by_bot, at(0.5), at(0.99), times.back());
}
