// How a transfer rule scores a message by its type, and which rule decides.
#include "chat/transfer_rules.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using chat::score_rule;
using chat::TransferRule;
using Keywords = std::vector<std::string>;

TransferRule rule_of(std::string type, Keywords keywords, double threshold = 0.5) {
    return {1, "rule", std::move(type), std::move(keywords), threshold, 100, true, false};
}

TEST(TransferRulesTest, KeywordStrengthFollowsSpecificityShareAndCount) {
    struct Case {
        const char* type;
        Keywords keywords;
        const char* weaker;
        const char* stronger;
    };
    const Case cases[] = {
        // A longer keyword is more specific.
        {"explicit_request", {"人工", "转人工"}, "人工", "转人工"},
        {"explicit_request", {"human", "real person"}, "human", "real person"},
        // The same keyword buried in a longer message.
        {"explicit_request", {"转人工"}, "我的订单一直没有发货，帮我转人工", "帮我转人工"},
        {"custom", {"发票"}, "我昨天买的东西能开发票吗", "发票"},
        // Distinct keywords add up; a repeated one does not.
        {"explicit_request", {"人工", "客服"}, "人工", "人工客服"},
        {"explicit_request", {"人工", "客服"}, "人工人工", "人工客服"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.weaker) + " < " + c.stronger);
        const auto rule = rule_of(c.type, c.keywords);
        const auto weaker = score_rule(rule, c.weaker).score;
        EXPECT_GT(weaker, 0);
        EXPECT_LT(weaker, score_rule(rule, c.stronger).score);
        EXPECT_LE(score_rule(rule, c.stronger).score, 1);
    }
    // Burying costs a safety keyword less.
    const auto* buried = "家里的电器冒烟了";
    EXPECT_LT(score_rule(rule_of("explicit_request", {"冒烟"}), buried).score,
              score_rule(rule_of("emergency_safety", {"冒烟"}), buried).score);
}

TEST(TransferRulesTest, WhatEachTypeFindsAndScores) {
    struct Case {
        const char* type;
        Keywords keywords;
        const char* text;
        Keywords hit;
        double score;
    };
    const Case cases[] = {
        {"explicit_request", {"转人工"}, "转人工", {"转人工"}, 1},
        {"explicit_request", {"Human"}, "ＨＵＭＡＮ", {"Human"}, 2.0 / 3},
        // Overlapping keywords count once, as the longest.
        {"explicit_request", {"人工", "转人工"}, "转人工", {"转人工"}, 1},
        // Specificity 2/3, placement 0.5 + 0.5 × 2/7.
        {"explicit_request", {"人工"}, "人工智能是什么", {"人工"}, 2.0 / 3 * (0.5 + 0.5 * 2 / 7)},
        // A refused request counts for nothing; one in a later clause does.
        {"explicit_request", {"转人工"}, "不用转人工了，谢谢", {}, 0},
        {"explicit_request", {"human"}, "I don't need a human", {}, 0},
        {"explicit_request", {"转人工"}, "不用了，转人工吧", {"转人工"}, 0.5 + 0.5 * 3 / 7},
        // Only requests are refused: a safety keyword counts even after a negation.
        {"emergency_safety", {"着火"}, "没着火", {"着火"}, 2.0 / 3 * (0.75 + 0.25 * 2 / 3)},
        // Latin keywords are whole words.
        {"explicit_request", {"human"}, "humanity", {}, 0},
        {"explicit_request", {""}, "转人工", {}, 0},
        {"explicit_request", {"转人工"}, "", {}, 0},
        // Negative emotion: the sentiment, with each keyword a strong cue.
        {"negative_emotion", {}, "太差了", {}, 0.5},
        {"negative_emotion", {"太差"}, "太差了", {"太差"}, 0.6},
        {"negative_emotion", {"太差", "垃圾"}, "太差了，垃圾", {"太差", "垃圾"}, 0.75},
        {"negative_emotion", {"生气"}, "我不生气", {}, 0},
        {"negative_emotion", {"生气"}, "这个产品不错，谢谢", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.text);
        const auto hit = score_rule(rule_of(c.type, c.keywords), c.text);
        EXPECT_EQ(hit.keywords_hit, c.hit);
        EXPECT_NEAR(hit.score, c.score, 1e-9);
        EXPECT_EQ(hit.rule_type, c.type);
    }
}

TEST(TransferRulesTest, FiringNeedsEvidenceAndHonoursTheThresholdAsStored) {
    struct Case {
        double score;
        double threshold;
        bool fires;
    };
    const Case cases[] = {
        {0, 0, false}, {0.01, 0, true},    {0.5, 0.5, true},     {0.49, 0.5, false},
        {1, 1, true},  {0.85, 0.85, true}, {0.3 * 3, 0.9, true}, // 0.8999999999999999
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.score << " at " << c.threshold);
        EXPECT_EQ(chat::fires({1, "rule", "explicit_request", {}, c.score}, c.threshold), c.fires);
    }
}

TEST(TransferRulesTest, TheFirstEnabledRuleByPriorityThatFiresDecides) {
    const auto rule = [](std::int64_t id, int priority, Keywords keywords, double threshold,
                         bool enabled = true) {
        return TransferRule{id,
                            "rule " + std::to_string(id),
                            "explicit_request",
                            std::move(keywords),
                            threshold,
                            priority,
                            enabled,
                            false};
    };
    struct Case {
        std::vector<TransferRule> rules;
        const char* text;
        std::int64_t decides; // 0: none
    };
    const Case cases[] = {
        // Priority before id, and before a higher score.
        {{rule(1, 20, {"转人工"}, 0.5), rule(2, 10, {"人工"}, 0.5)}, "转人工", 2},
        {{rule(2, 10, {"转人工"}, 0.5), rule(1, 10, {"转人工"}, 0.5)}, "转人工", 1},
        // A rule that does not fire or is disabled passes the turn on.
        {{rule(1, 10, {"人工"}, 0.9), rule(2, 20, {"转人工"}, 0.5)}, "转人工", 2},
        {{rule(1, 10, {"转人工"}, 0.5, false), rule(2, 20, {"转人工"}, 0.5)}, "转人工", 2},
        // A threshold of 0 still needs a keyword.
        {{rule(1, 10, {"人工"}, 0)}, "你好", 0},
        {{rule(1, 10, {"人工"}, 0)}, "我想问一下人工智能方面的产品有哪些", 1},
        {{}, "转人工", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto hit = chat::match_transfer_rules(c.rules, c.text);
        EXPECT_EQ(hit ? hit->rule_id : 0, c.decides);
    }
}

} // namespace
} // namespace corvana::server::testing
