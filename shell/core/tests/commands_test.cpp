/*
 * Checks the command parser from two sides: a table of names and argument texts goes straight to
 * parse_command, and whole messages go through parse_invocation with a fixed key. The table cases
 * compare the command or just the kind of result, while separate tests pin the exact rejection
 * texts. The last tests cover the shape of a fresh key and the tray wording.
 */
#include "corvana/shell/commands.hpp"

#include <gtest/gtest.h>
#include <string>

using namespace corvana::shell;

namespace {

// One row of the table. The label becomes both the test name and the text printed for a failing
// parameter.
struct Case {
    const char* label;
    const char* command;
    const char* args;
    Parsed expected; // for rejections only the kind matters; messages are checked separately
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

class ParseCommand : public testing::TestWithParam<Case> {};

TEST_P(ParseCommand, AcceptsOrRejects) {
    const auto& c = GetParam();
    const auto parsed = parse_command(c.command, c.args);
    // The kind held by `expected` picks the branch, so a row needs no separate flag for success or
    // refusal.
    if (const auto* expected = std::get_if<Command>(&c.expected)) {
        // The streamed part is evaluated on failure alone, so std::get<Rejection> does not throw
        // when a command was parsed.
        ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << std::get<Rejection>(parsed).message;
        EXPECT_EQ(std::get<Command>(parsed), *expected);
    } else {
        ASSERT_TRUE(std::holds_alternative<Rejection>(parsed));
        EXPECT_FALSE(std::get<Rejection>(parsed).message.empty());
    }
}

// Stands for refusal in the table. Its own message stays empty and is not compared; the test asks
// for a non-empty one in the result.
const Rejection refused{};

INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommand,
    testing::Values(
        Case{"notify", "notify", R"({"title":"新会话排队","body":"访客 A"})",
             Command{Notify{"新会话排队", "访客 A"}}},
        Case{"notifyEmptyStrings", "notify", R"({"title":"","body":""})", Command{Notify{"", ""}}},
        Case{"notifyKeepsWhitespace", "notify", R"({"title":"  t ","body":"a\nb"})",
             Command{Notify{"  t ", "a\nb"}}},
        Case{"notifyExtraArgumentIgnored", "notify", R"({"title":"t","body":"b","x":1})",
             Command{Notify{"t", "b"}}},
        Case{"notifyWithoutBody", "notify", R"({"title":"t"})", refused},
        Case{"notifyWithoutTitle", "notify", R"({"body":"b"})", refused},
        Case{"notifyBodyNull", "notify", R"({"title":"t","body":null})", refused},
        Case{"notifyTitleNumber", "notify", R"({"title":1,"body":"b"})", refused},
        Case{"notifyBodyObject", "notify", R"({"title":"t","body":{}})", refused},
        Case{"notifyNoArguments", "notify", "", refused},
        Case{"badgeZero", "set_tray_badge", R"({"count":0})", Command{SetTrayBadge{0}}},
        Case{"badgeOne", "set_tray_badge", R"({"count":1})", Command{SetTrayBadge{1}}},
        Case{"badgeMax", "set_tray_badge", R"({"count":4294967295})", Command{SetTrayBadge{4294967295U}}},
        Case{"badgeWholeFloat", "set_tray_badge", R"({"count":3.0})", Command{SetTrayBadge{3}}},
        Case{"badgeAboveMax", "set_tray_badge", R"({"count":4294967296})", refused},
        Case{"badgeNegative", "set_tray_badge", R"({"count":-1})", refused},
        Case{"badgeFraction", "set_tray_badge", R"({"count":2.5})", refused},
        Case{"badgeHugeFloat", "set_tray_badge", R"({"count":1e20})", refused},
        Case{"badgeString", "set_tray_badge", R"({"count":"3"})", refused},
        Case{"badgeNull", "set_tray_badge", R"({"count":null})", refused},
        Case{"badgeBoolean", "set_tray_badge", R"({"count":true})", refused},
        Case{"badgeMissing", "set_tray_badge", R"({})", refused},
        Case{"quitNoArguments", "quit", "", Command{Quit{}}},
        Case{"quitEmptyObject", "quit", "{}", Command{Quit{}}},
        Case{"quitNullArguments", "quit", "null", Command{Quit{}}},
        Case{"argumentsNotObject", "quit", "[1]", refused}, Case{"argumentsNotJson", "notify", "{", refused},
        Case{"unknownCommand", "open_url", "{}", refused},
        Case{"nameIsCaseSensitive", "Quit", "{}", refused}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.label); });

// The page receives these texts, so they are compared in full: a missing argument and one of the
// wrong type must read differently.
TEST(ParseCommandMessage, NamesTheCommandAndTheArgument) {
    EXPECT_EQ(std::get<Rejection>(parse_command("open_url", "{}")).message, "unknown command `open_url`");
    EXPECT_EQ(std::get<Rejection>(parse_command("notify", R"({"title":"t"})")).message,
              "notify: missing argument `body`");
    EXPECT_EQ(std::get<Rejection>(parse_command("notify", R"({"title":"t","body":null})")).message,
              "notify: argument `body` must be a string");
}

// Has the length and alphabet of a real key. The messages below repeat it literally, so a change
// here must be made there too.
constexpr const char* key = "0123456789abcdef0123456789abcdef";

TEST(ParseInvocation, ReadsTheBridgeMessage) {
    EXPECT_EQ(
        std::get<Command>(parse_invocation(
            R"({"key":"0123456789abcdef0123456789abcdef","command":"set_tray_badge","args":{"count":7}})",
            key)),
        Command{SetTrayBadge{7}});
    EXPECT_EQ(std::get<Command>(
                  parse_invocation(R"({"key":"0123456789abcdef0123456789abcdef","command":"quit"})", key)),
              Command{Quit{}});
    // Each entry stops at a later check: not JSON, not an object, no key, a command that is not a
    // string, and last an `args` string, which parse_command refuses as it is not an object.
    for (const char* bad : {"", "[]", "{}", R"({"key":"0123456789abcdef0123456789abcdef","command":1})",
                            R"({"key":"0123456789abcdef0123456789abcdef","command":"notify","args":"x"})"}) {
        EXPECT_TRUE(std::holds_alternative<Rejection>(parse_invocation(bad, key))) << bad;
    }
}

// Frames of other origins see the message handler but never the bridge script's key.
TEST(ParseInvocation, RefusesMessagesWithoutThisRunsKey) {
    // Near misses of the key: absent, empty, last digit changed, upper case, null, and the right
    // text wrapped in an array. The comparison is exact, so one differing character is enough.
    for (const char* message : {R"({"command":"quit"})", R"({"key":"","command":"quit"})",
                                R"({"key":"0123456789abcdef0123456789abcdee","command":"quit"})",
                                R"({"key":"0123456789ABCDEF0123456789ABCDEF","command":"quit"})",
                                R"({"key":null,"command":"quit"})",
                                R"({"key":["0123456789abcdef0123456789abcdef"],"command":"quit"})"}) {
        const auto parsed = parse_invocation(message, key);
        ASSERT_TRUE(std::holds_alternative<Rejection>(parsed)) << message;
        // One shared text for these cases means the reply does not tell a missing key from a wrong
        // one.
        EXPECT_EQ(std::get<Rejection>(parsed).message, "commands are refused for this page");
    }
}

TEST(BridgeKey, NewForEachRun) {
    const auto first = bridge_key();
    EXPECT_EQ(first.size(), 32U);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two 128-bit random keys coincide with negligible probability, so this does not make the test
    // flaky.
    EXPECT_NE(first, bridge_key());
}

TEST(TrayTooltip, ProductNameAloneOrWithTheQueue) {
    EXPECT_EQ(tray_tooltip(0), "Corvana智能客服座席端");
    EXPECT_EQ(tray_tooltip(1), "Corvana智能客服座席端 · 1 个排队会话");
    EXPECT_EQ(tray_tooltip(1000), "Corvana智能客服座席端 · 1000 个排队会话");
    // The largest count set_tray_badge accepts must come out as digits, without turning negative.
    EXPECT_EQ(tray_tooltip(4294967295U), "Corvana智能客服座席端 · 4294967295 个排队会话");
}

} // namespace
