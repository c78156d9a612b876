// The import seam below the knowledge table: recognising the encoding of uploaded bytes and the CSV
// cases that no import fixture shows (quotes inside fields, limits, line numbering).
#include "domain_error.hpp"
#include "exchange/csv_reader.hpp"
#include "exchange/text_encoding.hpp"
#include "utf8.hpp"

#include <gtest/gtest.h>

namespace corvana::server::exchange {
namespace {

// The malformed cases sit just past the rules of UTF-8. C0 AF and E0 80 AF both spell the slash
// 0x2F in more bytes than it needs, ED A0 80 is U+D800, and F4 90 80 80 would be U+110000, one
// past the valid F4 8F BF BF. In the GBK bytes CD opens a two-byte sequence, but CB is no
// continuation byte.
TEST(Utf8Validity, RefusesEveryMalformedForm) {
    const struct {
        const char* name;
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"ASCII", "plain, text", true},
        {"CJK and a 4-byte emoji", "退货😀", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"stray continuation", "\x80", false},
        {"cut off", "\xE9\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong 3-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"GBK 退货", "\xCD\xCB\xBB\xF5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    }
}

TEST(TextEncoding, TellsUtf8FromGb18030) {
    // ASCII bytes read the same in both encodings, so the first case pins that UTF-8 wins. The
    // last case holds two four-byte characters: 81 30 81 30 is U+0080 and 95 32 82 36 is U+20000,
    // outside the basic plane.
    const struct {
        const char* name;
        std::string_view bytes;
        std::string text;
        TextEncoding encoding;
    } cases[] = {
        {"ASCII is read as UTF-8", "question,answer", "question,answer", TextEncoding::utf8},
        {"UTF-8", "退货", "退货", TextEncoding::utf8},
        {"the BOM is dropped", "\xEF\xBB\xBF退货", "退货", TextEncoding::utf8_with_bom},
        {"GBK", "\xCD\xCB\xBB\xF5,a", "退货,a", TextEncoding::gb18030},
        {"GB18030's four-byte forms", "\x81\x30\x81\x30\x95\x32\x82\x36", "\u0080𠀀", TextEncoding::gb18030},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = to_utf8(c.bytes);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.encoding, c.encoding);
    }
}

TEST(TextEncoding, RefusesWhatItCannotDecode) {
    // Byte positions in the messages count from 1. In "ok" CD CB FF the fifth byte is the bad one;
    // in CD CB BB the third opens a character that never ends. The last case puts a UTF-8 BOM
    // before bytes that decode as GBK elsewhere in this file: the BOM settles the encoding, and
    // there is no falling back. The little-endian literal is split so that the hex escape does not
    // swallow the letter a.
    const struct {
        const char* name;
        std::string_view bytes;
        const char* message_part;
    } cases[] = {
        {"UTF-16 little-endian",
         "\xFF\xFE"
         "a\0",
         "UTF-16"},
        {"UTF-16 big-endian", "\xFE\xFF\0a", "UTF-16"},
        {"neither UTF-8 nor GB18030", "ok\xCD\xCB\xFF", "第 5 个字节"},
        {"GB18030 cut inside a character", "\xCD\xCB\xBB", "第 3 个字节"},
        {"a BOM over other bytes", "\xEF\xBB\xBF\xCD\xCB\xBB\xF5", "不是 UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            to_utf8(c.bytes);
            // Reached only if nothing was thrown, so a silent success fails the case.
            ADD_FAILURE() << "decoded";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.failure(), Failure::invalid);
            EXPECT_NE(error.message().find(c.message_part), std::string_view::npos) << error.message();
        }
    }
}

// Drains the reader until next() yields nothing. A DomainError passes straight through to the
// caller, and the records read before it are dropped.
std::vector<CsvRecord> read_all(std::string_view text, CsvLimits limits = {}) {
    CsvReader reader{text, limits};
    std::vector<CsvRecord> records;
    while (auto record = reader.next()) {
        records.push_back(std::move(*record));
    }
    return records;
}

TEST(CsvReader, ReadsFieldsAsSpreadsheetsWriteThem) {
    using Fields = std::vector<std::string>;
    const struct {
        const char* name;
        std::string_view text;
        std::vector<std::pair<std::size_t, Fields>> records;
    } cases[] = {
        {"a quote inside an unquoted field is a character",
         "5\" screen,a\"b\"\n",
         {{1, {"5\" screen", "a\"b\""}}}},
        {"empty fields, quoted and not", ",\"\",\n", {{1, {"", "", ""}}}},
        {"a line of one quoted empty field is an empty line", "\"\"\na\n", {{2, {"a"}}}},
        {"no line break at the end", "a,b", {{1, {"a", "b"}}}},
        {"lone CRs end records", "a\rb\r\rc", {{1, {"a"}}, {2, {"b"}}, {4, {"c"}}}},
        {"lines counted inside quotes", "\"x\r\ny\",\"\n\"\nz\n", {{1, {"x\ny", "\n"}}, {4, {"z"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::size_t, Fields>> records;
        for (auto& record : read_all(c.text)) {
            records.emplace_back(record.line, std::move(record.fields));
        }
        EXPECT_EQ(records, c.records);
    }
}

TEST(CsvReader, NamesTheLineOfWhatBreaksIt) {
    const struct {
        const char* name;
        std::string_view text;
        CsvLimits limits;
        Failure failure;
        const char* message;
    } cases[] = {
        {"text after a closing quote",
         "a\n\"b\nc\"d,e\n",
         {},
         Failure::invalid,
         "第 3 行格式有误：引号结束后、逗号之前还有内容（字段内的引号须写成两个 \"\"）"},
        {"a field over the limit", "abcd\nabcde\n", {4, 10}, Failure::too_large, "第 2 行有一格超过 4 字节"},
        {"a quoted field over the limit",
         "a\n\"1\n2345\"\n",
         {4, 10},
         Failure::too_large,
         "第 2 行有一格超过 4 字节"},
        {"too many fields", "a,b\na,b,c\n", {10, 2}, Failure::too_large, "第 2 行的列数超过 2 列"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_all(c.text, c.limits);
            ADD_FAILURE() << "read";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.failure(), c.failure);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

} // namespace
} // namespace corvana::server::exchange
