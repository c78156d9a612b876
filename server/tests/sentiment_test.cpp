// How upset a message reads: the lexicon's cues with negation, intensifiers and emphasis.
#include "chat/sentiment.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using chat::judge_sentiment;
using Cues = std::vector<std::string>;

enum class Verdict { calm, uneasy, upset }; // 0, below 0.5, 0.5 and more

Verdict verdict_of(double negativity) {
    return negativity == 0 ? Verdict::calm : negativity < 0.5 ? Verdict::uneasy : Verdict::upset;
}

TEST(SentimentTest, VerdictsAndTheirCues) {
    struct Case {
        const char* text;
        Verdict verdict;
        Cues cues;
    };
    const Case cases[] = {
        {"你们这服务太差了我很生气！！！", Verdict::upset, {"太差", "生气"}},
        {"骗子", Verdict::upset, {"骗子"}},
        {"烦死了", Verdict::upset, {"烦死"}},
        {"This is a SCAM", Verdict::upset, {"scam"}},
        {"Ｗｏｒｓｔ service ever", Verdict::upset, {"worst"}},
        {"\xff太差\xfe", Verdict::upset, {"太差"}}, // malformed bytes are skipped, never a crash
        // Negated praise is a complaint, listed with its negator.
        {"不开心", Verdict::uneasy, {"不开心"}},
        {"not good at all", Verdict::uneasy, {"not good"}},
        {"I'm not very satisfied", Verdict::upset, {"not satisfied"}},
        {"不太满意", Verdict::upset, {"不满意"}},
        // Negated complaints count for nothing.
        {"不生气", Verdict::calm, {}},
        {"别生气了", Verdict::calm, {}},
        {"not bad", Verdict::calm, {}},
        {"I'm not angry", Verdict::calm, {}},
        {"isn't terrible", Verdict::calm, {}},
        // A negation ends with its clause, and reaches no further than two units.
        {"不，太差了", Verdict::upset, {"太差"}},
        {"I'm not angry, it is a scam", Verdict::upset, {"scam"}},
        {"没有任何理由这么生气", Verdict::upset, {"生气"}},
        // Praise, politeness and emphasis alone are not negative.
        {"这个产品不错，谢谢", Verdict::calm, {}},
        {"麻烦您帮我查一下订单", Verdict::calm, {}},
        {"不好意思，问一下", Verdict::calm, {}},
        {"？？？", Verdict::calm, {}},
        {"HELLO THERE!!!", Verdict::calm, {}},
        {"", Verdict::calm, {}},
        // Latin entries are whole words: "hate" is not in "whatever", nor "bad" in "badge".
        {"whatever, my badge came", Verdict::calm, {}},
        // Annoyance alone stays under 0.5.
        {"好烦", Verdict::uneasy, {"烦"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto sentiment = judge_sentiment(c.text);
        EXPECT_EQ(verdict_of(sentiment.negativity), c.verdict) << sentiment.negativity;
        EXPECT_LT(sentiment.negativity, 1);
        EXPECT_EQ(sentiment.cues, c.cues);
    }
}

TEST(SentimentTest, ModifiersAndEmphasisMoveTheScore) {
    struct Case {
        const char* calmer;
        const char* angrier;
    };
    const Case cases[] = {
        {"生气", "很生气"},
        {"angry", "so angry"},
        {"生气", "生气！！"},
        {"生气!!", "生气!! ??"},
        {"this is terrible", "this is TERRIBLE"},
        {"太差了", "太差了，骗子"},
        {"太差了，谢谢", "太差了"},
        {"terrible, thanks", "terrible"},
        {"不太满意", "太不满意"}, // an intensifier behind the negator softens instead
        {"烦", "投诉"},
        {"投诉", "垃圾"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.calmer) + " < " + c.angrier);
        EXPECT_LT(judge_sentiment(c.calmer).negativity, judge_sentiment(c.angrier).negativity);
    }
}

TEST(SentimentTest, EmphasisIsCappedAndTheScoreSaturates) {
    EXPECT_EQ(judge_sentiment("生气!! !! !! !!").negativity,
              judge_sentiment("生气!! !! !! !! !! !!").negativity);
    std::string rant;
    for (int i = 0; i < 30; ++i) {
        rant += "垃圾骗子！！";
    }
    const auto negativity = judge_sentiment(rant).negativity;
    EXPECT_GT(negativity, 0.97);
    EXPECT_LT(negativity, 1);
}

TEST(SentimentTest, StrongCuesCountAsStrongNegativeEntries) {
    struct Case {
        const char* text;
        std::vector<std::string> strong_cues;
        Cues cues;
        double negativity;
    };
    const Case cases[] = {
        {"这破手机", {"破手机"}, {"破手机"}, 0.6},
        {"不是破手机", {"破手机"}, {}, 0},
        // A rule's keyword takes the place of the lexicon entry, spelled as the rule has it.
        {"好烦", {"烦"}, {"烦"}, 0.6},
        {"so angry", {"ANGRY"}, {"ANGRY"}, 1.5 * 1.5 / (1 + 1.5 * 1.5)},
        {"谢谢", {"破手机"}, {}, 0},
        {"太差", {""}, {"太差"}, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto sentiment = judge_sentiment(c.text, c.strong_cues);
        EXPECT_EQ(sentiment.cues, c.cues);
        EXPECT_NEAR(sentiment.negativity, c.negativity, 1e-9);
    }
}

} // namespace
} // namespace corvana::server::testing
