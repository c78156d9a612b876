// Knowledge import files as customers save them (GBK from Excel, UTF-8 with a BOM, English headers,
// CRLF, broken quoting ...): the rows to add and the rows refused with their reasons, as a table of
// fixture files (written by fixtures/knowledge_import/make_fixtures.py).
#include "domain_error.hpp"
#include "knowledge/knowledge_import.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace corvana::server::knowledge {
namespace {

// Binary mode hands the parser the bytes as they lie on disk, so GBK text, a BOM and CRLF line
// ends arrive unchanged. A file that cannot be opened is recorded as a failure under its name, but
// the test goes on.
std::string fixture(const std::string& name) {
    std::ifstream file{std::string{CORVANA_TEST_FIXTURES} + "/knowledge_import/" + name, std::ios::binary};
    EXPECT_TRUE(file) << name;
    return {std::istreambuf_iterator<char>{file}, {}};
}

using Row = std::tuple<std::size_t, std::string, std::string, std::string, std::string>;
using Refusal = std::pair<std::size_t, std::string>;

struct Case {
    const char* file;
    std::vector<Row> rows;
    std::vector<Refusal> refused;
};

// Takes the character as a string because a Chinese character is several bytes in UTF-8. The
// limits count characters: repeated("问", 2000) is 6000 bytes and still passes as a question of
// 2000.
std::string repeated(std::string_view character, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += character;
    }
    return text;
}

TEST(KnowledgeImport, ReadsRowsAndRefusalsOfEachFile) {
    const Case cases[] = {
        {"gbk_multiline.csv",
         {{2, "怎么退货", "收到商品 7 天内可申请退货，\n在“我的订单”中点\"申请售后\"即可。", "售后", ""},
          {4, "运费多少", "满 99 元包邮", "物流", ""}},
         {}},
        {"utf8_bom.csv", {{2, "会员有什么权益", "积分翻倍、专属客服", "", "售前机器人"}}, {}},
        {"english_reordered.csv",
         {{2, "When do you ship?\nHow fast is delivery?", "Ships in 48 hours", "Logistics", ""},
          {5, "Can I get an invoice", "Yes", "", ""}},
         {{6, "问题或答案为空"}}},
        {"overlong.csv",
         {{5, repeated("问", 2000), repeated("答", 4000), repeated("类", 32), ""}},
         {{2, "问题超过 2000 字"},
          {3, "答案超过 4000 字"},
          {4, "分类超过 32 字"},
          {6, "问题或答案为空"},
          {7, "问题或答案为空"}}},
        {"duplicate.csv",
         {{2, "如何退货？", "答一", "", ""},
          {4, "ＥＭＳ发货吗\n能开发票吗", "答三", "", ""},
          {7, "怎么开发票", "答五", "", ""},
          {9, "退款！", "答六", "", ""}},
         {{3, "与第 2 行重复"}, {6, "与第 4 行重复"}, {8, "问题或答案为空"}}},
        {"empty_lines.csv",
         {{3, "怎么退货", "七天无理由", "", ""}, {6, "运费多少", "满 99 元包邮", "", ""}},
         {}},
        {"crlf.csv",
         {{2, "怎么退货", "第一步\n第二步", "", ""}, {4, "运费多少", "满 99 元包邮", "", ""}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Parsed with the default limits, since none are passed.
        const auto result = parse_knowledge_csv(fixture(c.file));
        std::vector<Row> rows;
        for (const auto& row : result.rows) {
            rows.emplace_back(row.line, row.question, row.answer, row.category, row.bot);
        }
        std::vector<Refusal> refused;
        for (const auto& refusal : result.refused) {
            refused.emplace_back(refusal.line, refusal.reason);
        }
        // Whole vectors are compared, so a missing, extra or reordered entry fails as well as a
        // wrong text.
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(refused, c.refused);
    }
}

// One input that must be refused as a whole. The text need only contain message_part, while the
// failure kind must match exactly.
struct FileError {
    const char* name;
    std::string bytes;
    ImportLimits limits;
    Failure failure;
    std::string message_part;
};

TEST(KnowledgeImport, RefusesFilesItCannotRead) {
    constexpr std::size_t mebibyte = std::size_t{1024} * 1024;
    // Both limits are passed just by one: a mebibyte plus one byte against a limit of one
    // mebibyte, and three data rows against a limit of two.
    const FileError cases[] = {
        {"unterminated quote",
         fixture("unterminated_quote.csv"),
         {},
         Failure::invalid,
         "第 3 行的引号没有闭合"},
        {"no header row", fixture("no_header.csv"), {}, Failure::invalid, "无法识别表头"},
        {"answer column missing", "问题,分类\n怎么退货,售后\n", {}, Failure::invalid, "无法识别表头"},
        {"empty file", "", {}, Failure::invalid, "文件是空的"},
        {"two question columns", "问题,答案,Question\n", {}, Failure::invalid, "“Question”与另一列重复"},
        {"UTF-16", "\xFF\xFE\x2E\x95", {}, Failure::invalid, "请另存为 UTF-8 或 GBK 编码的 CSV"},
        {"over the size",
         std::string(mebibyte + 1, 'a'),
         {mebibyte, 20'000},
         Failure::too_large,
         "文件超过 1 MB"},
        {"over the rows", "问题,答案\n一,1\n二,2\n\n三,3\n", {1024, 2}, Failure::too_large, "超过 2 行数据"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_knowledge_csv(c.bytes, c.limits);
            // Reached only when nothing was thrown. It records the failure without ending the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.failure(), c.failure);
            EXPECT_NE(error.message().find(c.message_part), std::string_view::npos) << error.message();
        }
    }
}

TEST(KnowledgeImport, RowLimitCountsRowsBelowTheHeader) {
    // Three lines with a limit of two pass: the header is not counted, and reaching the limit
    // exactly is allowed.
    EXPECT_EQ(parse_knowledge_csv("问题,答案\n一,1\n二,2\n", {1024, 2}).rows.size(), 2U);
}

} // namespace
} // namespace corvana::server::knowledge
