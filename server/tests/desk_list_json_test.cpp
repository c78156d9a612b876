// The agent's list written row by row reads exactly as the array of its rows dumped as json: the
// same members in the same order, the same escapes, invalid UTF-8 replaced the same way.
#include "desk/list_json.hpp"

#include <gtest/gtest.h>

namespace corvana::server::desk {
namespace {

ConversationItem item(std::string id, const std::string& text) {
    ConversationItem item;
    auto& session = item.listed.session;
    session.id = std::move(id);
    session.status = chat::Status::waiting;
    session.created_at = 1'700'000'000;
    session.track.customer_phone = text;
    session.track.lang = "zh";
    session.rating_note = text;
    item.customer_name = text;
    item.channel = "web";
    item.listed.last_message = text;
    item.listed.unread = 3;
    item.wait_seconds = 42;
    return item;
}

TEST(DeskListJsonTest, TheListReadsAsItsRowsDumpedAsJson) {
    std::vector<ConversationItem> items{
        item("s1", "张三 \"引号\" \\ / <script>"),
        item("s2", "控制\x01\x1f\n\t\r\b\f字符"),
        item("s3", "半个字\xe5\xbc"),          // cut inside a character
        item("s4", "\xff\xfe bytes \xc0\xaf"), // never UTF-8
        item("s5", ""),
        item("s6", "plain \x7f 访客 😀"),                               // nothing to escape, DEL included
        item("s7", "\xed\xa0\x80 surrogate, \xf4\x90\x80\x80 beyond"), // well-formed in shape only
    };
    items[1].listed.session.agent_id = auth::UserId{7};
    items[1].listed.session.rating_star = 5;
    items[1].listed.session.phone_verified = true;
    items[1].listed.session.status = chat::Status::active;
    items[1].listed.transferred = true;
    items[1].wait_seconds = 0;

    for (const auto& list : {std::vector<ConversationItem>{}, items}) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& row : list) {
            rows.push_back(item_json(row));
        }
        EXPECT_EQ(list_json(list), rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

} // namespace
} // namespace corvana::server::desk
