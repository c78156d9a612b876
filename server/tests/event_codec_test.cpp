// Events survive the trip between nodes whole, and text that is not an event is refused, not guessed.
#include "chat/event_codec.hpp"

#include <gtest/gtest.h>

namespace corvana::server::chat {
namespace {

// An event passes when the decoded value holds the same alternative and encodes to the same text
// again, so a field counts here as far as the encoder writes it.
TEST(EventCodecTest, EveryEventComesBackAsItWasSent) {
    const TenantId tenant{7};
    MessageRecord message{
        42,        "0123456789abcdef0123456789abcdef",
        tenant,    Sender::agent,
        UserId{5}, {"您好 \"quoted\"\n", "image", "/api/upload/files/a.png", "a.png", "hello"},
        9,         1'700'000'000,
        {}};
    // Optional members appear both filled and empty, as in the two SessionAccepted entries, and
    // the first message carries quotes, a newline and Chinese text that must come through
    // unchanged.
    const Event sent[] = {
        events::SessionStarted{tenant, "s1", true},
        events::MessagePosted{tenant, message, 0, Status::active, UserId{5}},
        events::MessagePosted{
            tenant,
            {1, "s2", tenant, Sender::customer, std::nullopt, {}, std::nullopt, 0, {"返现"}},
            0,
            Status::ai,
            std::nullopt},
        events::Typing{tenant, "s1", Party::agent, true},
        events::Read{tenant, "s1", Party::visitor},
        events::TransferRequested{tenant, "s1", "negative_emotion", "太差"},
        events::SessionAccepted{tenant, "s1", UserId{5}, "小王", UserId{6}},
        events::SessionAccepted{tenant, "s1", UserId{5}, "小王", std::nullopt},
        events::SessionClosed{tenant, "s1", std::nullopt, "已解决"},
        events::SessionRated{tenant, "s1", 4, ""},
    };
    for (const auto& event : sent) {
        const auto text = encode_event(event);
        SCOPED_TRACE(text);
        const auto received = decode_event(text);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->index(), event.index());
        EXPECT_EQ(encode_event(*received), text);
    }
}

// The origin does not cross the encoding: 99 goes in and 0 comes out, while the rest of the event
// still decodes.
TEST(EventCodecTest, TheSendersConnectionStaysOnItsNode) {
    events::MessagePosted posted;
    posted.tenant = TenantId{1};
    posted.origin = 99;
    const auto received = decode_event(encode_event(posted));
    ASSERT_TRUE(received);
    EXPECT_EQ(std::get<events::MessagePosted>(*received).origin, 0U);
}

TEST(EventCodecTest, TextThatIsNoEventIsRefused) {
    // A bare type without its members, an unknown type and a tenant given as a string are refused.
    // The last text leaves out the member that SessionClosed can hold empty: a missing key is not
    // read as an empty value.
    for (const auto* text :
         {"", "[]", "not json", R"({"type": "typing"})",
          R"({"type": "launched", "tenant": 1, "session_id": "s"})",
          R"({"type": "read", "tenant": "1", "session_id": "s", "party": "agent"})",
          R"({"type": "session_closed", "tenant": 1, "session_id": "s", "summary": ""})"}) {
        EXPECT_FALSE(decode_event(text)) << text;
    }
}

} // namespace
} // namespace corvana::server::chat
