// Grouping unresolved questions into suggestions: rewordings of one need in one group, different
// needs apart, with the group's most common wording and the answer to start from.
#include "knowledge/suggestion_grouping.hpp"

#include <gtest/gtest.h>
#include <tuple>

namespace corvana::server::knowledge {
namespace {

// Four needs worded several ways, some asked twice, and questions that share words with them but
// ask something else.
const std::vector<UnresolvedQuestion> fixture{
    {"怎么退货", "", "模型：七天内可退"},
    {"如何退货？", "在订单页申请售后", ""},
    {"我想退货怎么弄", "", ""},
    {"退货流程是什么", "在订单页申请售后", "模型：七天内可退"},
    {"怎么退货", "联系客服退货", ""},
    {"退货怎么申请", "", ""},
    {"怎么开发票", "", "模型：下单时勾选发票"},
    {"发票怎么开", "", "模型：在订单详情开票"},
    {"可以开发票吗", "", "模型：在订单详情开票"},
    {"怎么开发票", "", ""},
    {"什么时候发货", "", ""},
    {"多久能发货", "", ""},
    {"几天发货啊", "", ""},
    {"发货时间是多久", "", ""},
    {"积分怎么用", "", ""},
    {"积分如何使用", "", ""},
    {"怎么使用积分", "", ""},
    {"How do I return an item?", "", ""},
    {"how to return item", "", ""},
    {"退款多久到账", "原路退回，1-3 天到账", ""},
    {"发票抬头写错了能改吗", "", ""},
    {"怎么修改收货地址", "", ""},
    {"？？", "", ""},
    {"", "", ""},
};

TEST(SuggestionGrouping, GroupsRewordingsAndKeepsOtherNeedsApart) {
    using Expected = std::tuple<std::string, std::size_t, std::string, std::string>;
    const std::vector<Expected> expected{
        {"怎么退货", 6, "在订单页申请售后", "agent"},
        {"怎么开发票", 4, "模型：在订单详情开票", "model"},
        {"多久能发货", 4, "", ""},
        {"积分怎么用", 3, "", ""},
        {"how to return item", 2, "", ""},
        {"退款多久到账", 1, "原路退回，1-3 天到账", "agent"},
        {"发票抬头写错了能改吗", 1, "", ""},
        {"怎么修改收货地址", 1, "", ""},
    };
    std::vector<Expected> groups;
    for (const auto& group : group_unresolved(fixture)) {
        groups.emplace_back(group.question, group.frequency, group.candidate_answer, group.answer_source);
    }
    EXPECT_EQ(groups, expected);
}

TEST(SuggestionGrouping, RecommendationSaysWhereTheAnswerCanComeFrom) {
    const struct {
        const char* source;
        const char* text;
    } cases[] = {
        {"", "近 7 天出现 5 次，建议补充为标准问答"},
        {"agent", "近 7 天出现 5 次，建议补充为标准问答，已有人工回答可直接采用"},
        {"model", "近 7 天出现 5 次，建议补充为标准问答，可参考模型回答"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recommendation({"怎么退货", 5, "…", c.source, {}}, 7), c.text);
    }
}

} // namespace
} // namespace corvana::server::knowledge
