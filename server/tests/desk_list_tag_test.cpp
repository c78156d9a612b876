// The agent's list asked again with the tag of the list the browser holds: 304 while that list is
// still the one to show (also across origins, as the desktop program asks), a new tag after every
// kind of change the list shows, and never a 304 for a tag of another agent's, role's or tenant's
// list.
#include "accounts_fixture.hpp"
#include "http/cors.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace corvana::server::testing {
namespace {

using http::Field;
using http::Status;
using nlohmann::json;
using namespace std::chrono_literals;

// One address for every asker: what it answers depends on the bearer token, which is why the tests
// below compare tags between agents, roles and tenants.
constexpr std::string_view list_target = "/api/agent/sessions";

// The clock is manual, so waiting time stands still unless a test calls clock.advance. On a real
// clock a second passing between two requests could change the list of a waiting conversation, and
// with it the tag that a test expects to be confirmed.
class DeskListTagTest : public TeamApiTest {
  protected:
    DeskListTagTest() : TeamApiTest(TestTime::manual) {}

    // An empty tag sends no If-None-Match at all, so list(token) is the plain request and
    // list(token, tag) the conditional one.
    http::Response list(const std::string& token, const std::string& tag = {}, const Headers& extra = {}) {
        auto headers = bearer(token);
        if (!tag.empty()) {
            headers.emplace_back(Field::if_none_match, tag);
        }
        headers.insert(headers.end(), extra.begin(), extra.end());
        return server.request(http::Verb::get, list_target, {}, headers);
    }

    // Copies the header into a string of its own, since callers pass temporaries, as in
    // tag_of(list(token)), and keep the tag after the response is gone.
    static std::string tag_of(const http::Response& response) { return std::string(response[Field::etag]); }

    std::string conversation(const std::string& name) {
        return start_conversation(
            {{"client_id", "c-" + name}, {"company_id", tenant.value}, {"customer_name", name}});
    }

    // Goes straight to the chat service of the running server, so a visitor's words need no
    // WebSocket here.
    void say(const std::string& id, const std::string& words) {
        chat::MessageContent content;
        content.content = words;
        server.services().chat.visitor_message(id, content);
    }
};

TEST_F(DeskListTagTest, TheSameListIsConfirmedWithoutABodyAlsoAcrossOrigins) {
    const auto id = conversation("张三");
    server.services().chat.request_transfer(id);

    // The unconditional answer is the reference: its tag and body are what the later requests are
    // measured against.
    const auto full = list(agent1_token);
    ASSERT_EQ(full.result(), Status::ok);
    const auto tag = tag_of(full);
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(full[Field::cache_control], "private, no-cache");
    EXPECT_EQ(json_of(full).size(), 1U);

    // The forms If-None-Match may take: the tag itself, the same tag marked weak, a list that
    // holds it in second place, and the star that matches whatever is there. Each has to give a
    // 304 with the tag and cache header but no body.
    for (const auto& asked : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
        SCOPED_TRACE(asked);
        const auto confirmed = list(agent1_token, asked);
        EXPECT_EQ(confirmed.result(), Status::not_modified);
        EXPECT_EQ(tag_of(confirmed), tag);
        EXPECT_EQ(confirmed[Field::cache_control], "private, no-cache");
        EXPECT_TRUE(confirmed.body().empty());
    }
    // A tag that does not match gets the whole list again, byte for byte the first answer, because
    // nothing has changed in between.
    const auto stale = list(agent1_token, "\"other\"");
    EXPECT_EQ(stale.result(), Status::ok);
    EXPECT_EQ(stale.body(), full.body());

    // The desktop program's page comes from another origin: the 304 lets it read the answer too.
    const Headers from_desktop{{Field::origin, std::string(http::desktop_origin)}};
    // A browser applies the cross-origin rules to a 304 as well, so the headers must be on this
    // answer too and not just on the one with a body.
    const auto across = list(agent1_token, tag, from_desktop);
    EXPECT_EQ(across.result(), Status::not_modified);
    EXPECT_EQ(across[Field::access_control_allow_origin], http::desktop_origin);
    EXPECT_EQ(across[Field::vary], "Origin");

    // The tag is a matching one and the token is empty: signing in is checked before the tag can
    // have an effect.
    EXPECT_EQ(list("", tag).result(), Status::unauthorized) << "a tag is no way past signing in";
}

// Each step changes what the list shows (or may show); the tag held before it no longer matches,
// and the new one does until the next step.
TEST_F(DeskListTagTest, EveryKindOfChangeGivesANewTag) {
    // Filled by the first step and captured by reference, so each later step works on the
    // conversation that step started.
    std::string id;
    // The steps build on each other and must keep their order: the second of waiting counts
    // because the hand-over has queued the conversation, the reply needs the acceptance, and
    // reading the history changes the list because a message is unread by then.
    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"a new conversation", [&] { id = conversation("李四"); }},
        {"a visitor's message to the bot", [&] { say(id, "在吗"); }},
        {"a hand-over to the queue", [&] { server.services().chat.request_transfer(id); }},
        {"a second of waiting", [&] { clock.advance(1s); }},
        {"a new message in the queue", [&] { say(id, "人呢"); }},
        {"acceptance by an agent",
         [&] {
             ASSERT_EQ(post_as("/api/agent/accept", {{"session_id", id}}, agent1_token).result(), Status::ok);
         }},
        {"the agent's reply",
         [&] {
             ASSERT_EQ(post_as("/api/agent/message",
                               {{"session_id", id}, {"content", "您好"}, {"media_type", ""}}, agent1_token)
                           .result(),
                       Status::ok);
         }},
        {"an unread message", [&] { say(id, "我要退货"); }},
        {"reading the history", [&] { get_json("/api/agent/sessions/" + id + "/history", agent1_token); }},
        {"a rating", [&] { server.services().chat.rate(id, 5, "很好"); }},
        {"closing",
         [&] {
             ASSERT_EQ(post_as("/api/agent/close", {{"session_id", id}, {"summary", "已解答"}}, agent1_token)
                           .result(),
                       Status::ok);
         }},
    };
    // The starting tag is that of a list without conversations, so the first step also covers
    // going from empty to one row.
    auto tag = tag_of(list(agent1_token));
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        const auto answer = list(agent1_token, tag);
        ASSERT_EQ(answer.result(), Status::ok);
        EXPECT_NE(tag_of(answer), tag);
        // A second, unconditional request gives the list to compare with; the clock has not moved
        // between the two.
        EXPECT_EQ(answer.body(), list(agent1_token).body())
            << "the answer to a stale tag is the list as it is";
        // The new tag becomes the one held for the next step, after a check that it is confirmed
        // while nothing changes.
        tag = tag_of(answer);
        EXPECT_EQ(list(agent1_token, tag).result(), Status::not_modified);
    }
    // The conversation is closed by now. The same clock that gave a new tag after 1 second of
    // waiting gives none after 60.
    clock.advance(60s);
    EXPECT_EQ(list(agent1_token, tag).result(), Status::not_modified)
        << "time changes nothing while none waits";
}

TEST_F(DeskListTagTest, AnotherAgentsRolesOrTenantsTagIsNeverConfirmed) {
    // One waiting conversation, which both agents of the tenant can see, while the other tenant
    // has none. So some askers may see lists with equal rows, and their tags must differ all the
    // same.
    server.services().chat.request_transfer(conversation("王五"));
    const auto other_tenant = accounts.tenant();
    const auto outsider_token = accounts.sign_in(accounts.user(other_tenant, auth::Role::agent));
    const auto outsider_admin_token = accounts.sign_in(accounts.user(other_tenant, auth::Role::admin));

    const std::vector<std::pair<std::string, std::string>> askers{{"agent1", agent1_token},
                                                                  {"agent2", agent2_token},
                                                                  {"admin", admin_token},
                                                                  {"outsider", outsider_token},
                                                                  {"outsider admin", outsider_admin_token}};
    std::vector<std::string> tags;
    tags.reserve(askers.size());
    for (const auto& [who, token] : askers) {
        tags.push_back(tag_of(list(token)));
    }
    // Five askers against five tags make 25 requests: the 5 where asker and holder are the same
    // get a 304, the other 20 the full list.
    for (std::size_t asker = 0; asker < askers.size(); ++asker) {
        for (std::size_t holder = 0; holder < askers.size(); ++holder) {
            SCOPED_TRACE(askers[asker].first + " with the tag of " + askers[holder].first);
            EXPECT_EQ(list(askers[asker].second, tags[holder]).result(),
                      asker == holder ? Status::not_modified : Status::ok);
        }
    }
}

} // namespace
} // namespace corvana::server::testing
