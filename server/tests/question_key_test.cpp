// When two questions count as the same for de-duplication, as a table.
#include "knowledge/question_key.hpp"

#include <gtest/gtest.h>

namespace corvana::server::knowledge {
namespace {

TEST(QuestionKey, FoldsWidthCaseBlanksAndPunctuation) {
    const struct {
        const char* question;
        const char* key;
    } cases[] = {
        {"如何退货？", "如何退货"},
        {" 如何\t退　货 ", "如何退货"}, // ASCII blanks and the ideographic space
        {"ＥＭＳ发货吗", "ems发货吗"},  // full-width letters
        {"Can I get an INVOICE?", "canigetaninvoice"},
        {"【会员】“积分”（怎么）用…—《规则》！", "会员积分怎么用规则"}, // CJK punctuation
        {"订单号：12345，怎么查？", "订单号12345怎么查"},
        {"满９９元包邮吗", "满99元包邮吗"}, // full-width digits
        {"退货😀!!", "退货"},                // emoji and symbols
        {"？！。", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(question_key(c.question), c.key) << c.question;
    }
}

TEST(QuestionKey, OneKeyPerPhrasingLine) {
    EXPECT_EQ(question_keys("如何退货？\r\n\n  怎么 退货\n？？\nReturn policy"),
              (std::vector<std::string>{"如何退货", "怎么退货", "returnpolicy"}));
}

} // namespace
} // namespace corvana::server::knowledge
