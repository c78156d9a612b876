// POST /api/chat/session: which tenant serves a visitor, when a stored session is continued, and
// what the page is told to show first.
#include "accounts_fixture.hpp"
#include "chat/chat_store.hpp"
#include "chat/demo_content.hpp"
#include "tenancy/console_settings.hpp"
#include "tenancy/tenant_settings.hpp"

#include <gtest/gtest.h>
#include <set>

namespace corvana::server::testing {
namespace {

using http::Status;
using nlohmann::json;

// A complete request as the page sends it, without a company or a bot. An empty session_id stands
// for a visitor whose browser has no session stored.
json start_body(std::string client_id, std::string session_id = {}) {
    return {{"source", "https://shop.example.com/item/1"},
            {"customer_phone", ""},
            {"customer_name", ""},
            {"lang", "zh"},
            {"client_id", std::move(client_id)},
            {"session_id", std::move(session_id)},
            {"landing_page", "https://shop.example.com/item/1?utm_source=mail"},
            {"referer", ""},
            {"utm_source", "mail"},
            {"utm_medium", ""},
            {"utm_campaign", ""},
            {"user_agent", "TestBrowser/1.0"}};
}

// Works on its own copy of the body, so one body can be used for several companies.
json with_company(json body, auth::TenantId tenant) {
    body["company_id"] = tenant.value;
    return body;
}

class ChatSessionTest : public ApiTest {
  protected:
    // Returns the parsed answer for refusals too, so callers can read the detail. The status is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    json start(const json& body, Status expected = Status::ok) {
        const auto response = post_json(server, "/api/chat/session", body);
        EXPECT_EQ(response.result(), expected) << response.body();
        return json_of(response);
    }

    // Closes the session directly in the store, without a request. The status is written with its
    // namespace because plain Status means the HTTP status in this file.
    void close_session(const std::string& id) {
        server.services().store.write(
            [&](store::Database& db) { chat::set_status(db, id, chat::Status::closed, 1); });
    }
};

TEST_F(ChatSessionTest, StoredSessionIsContinuedOnlyForItsOwnVisitorTenantAndWhileOpen) {
    const auto a = accounts.tenant();
    const auto b = accounts.tenant();
    // Neither of these two starts sends a session id, so the same visitor gets two sessions and
    // closing the second leaves the first open.
    const auto open = start(with_company(start_body("c-one"), a))["session_id"].get<std::string>();
    const auto closed = start(with_company(start_body("c-one"), a))["session_id"].get<std::string>();
    close_session(closed);
    const auto of_b = start(with_company(start_body("c-one"), b))["session_id"].get<std::string>();

    struct Case {
        const char* name;
        std::string client_id;
        std::string session_id;
        bool reused;
    };
    // Each refused case departs from the reused one in a single point. The unknown id has the
    // right length and alphabet, so it fails because no such session exists and not because of its
    // form. With an empty client_id, knowing the id of an open session is not enough to continue
    // it.
    const Case cases[] = {
        {"no stored session", "c-one", "", false},
        {"its own open session", "c-one", open, true},
        {"another visitor's session", "c-two", open, false},
        {"a closed session", "c-one", closed, false},
        {"a session of another company", "c-one", of_b, false},
        {"an unknown id", "c-one", std::string(32, 'f'), false},
        {"no visitor id", "", open, false},
    };
    // Starts with the ids made above, so handing out one of those in place of a new session is
    // caught as well.
    std::set<std::string> seen{open, closed, of_b};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = start(with_company(start_body(c.client_id, c.session_id), a));
        EXPECT_EQ(answer["reused"], c.reused);
        const auto id = answer["session_id"].get<std::string>();
        if (c.reused) {
            EXPECT_EQ(id, c.session_id);
        } else {
            // The second member is false if the id was already in the set, which covers the
            // earlier rounds of this loop too.
            EXPECT_TRUE(seen.insert(id).second) << "a new session must get a new id";
            // Reads the stored session to see that it belongs to company a and to the visitor who
            // asked, also where the id sent along was another visitor's or another company's.
            const auto session = server.services().chat.session(id);
            ASSERT_TRUE(session);
            EXPECT_EQ(session->tenant_id, a);
            EXPECT_EQ(session->client_id, c.client_id);
        }
        EXPECT_EQ(id.size(), 32U);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(answer["status"], "ai");
    }
}

TEST_F(ChatSessionTest, TheCompanyDecidesTheTenantAndMustBeInService) {
    // The order of creation counts: a request without a company is expected to land at the first
    // of these.
    const auto first = accounts.tenant();
    const auto second = accounts.tenant();
    const auto stopped = accounts.tenant({}, "disabled");

    struct Case {
        const char* name;
        // Kept as JSON so that a case can send a number or text. Null means that the field is left
        // out.
        json company;
        Status status;
        std::optional<auth::TenantId> tenant;
    };
    // An id sent as text is accepted if it is a number. The refusals stay apart: 404 for a company
    // that does not exist, 403 for one that is disabled and 400 for text that is no number.
    const Case cases[] = {
        {"no company: the first tenant in service", nullptr, Status::ok, first},
        {"a company id", second.value, Status::ok, second},
        {"a company id as text", std::to_string(second.value), Status::ok, second},
        {"an unknown company", 999999, Status::not_found, std::nullopt},
        {"a company out of service", stopped.value, Status::forbidden, std::nullopt},
        {"not a number", "abc", Status::bad_request, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = start_body("c-visitor");
        // Leaves the field out of the body altogether instead of sending null.
        if (!c.company.is_null()) {
            body["company_id"] = c.company;
        }
        const auto answer = start(body, c.status);
        if (c.tenant) {
            EXPECT_EQ(server.services().chat.session(answer["session_id"].get<std::string>())->tenant_id,
                      *c.tenant);
        } else {
            // A refusal must carry a message, though its wording is left open here.
            EXPECT_FALSE(answer.value("detail", "").empty());
        }
    }
}

TEST_F(ChatSessionTest, NoTenantInServiceIsAClearError) {
    // The one tenant this test creates is disabled, so a request that names no company finds none
    // to fall back on. That gives 503, unlike the 403 for naming a disabled company.
    accounts.tenant({}, "disabled");
    EXPECT_EQ(start(start_body("c-visitor"), Status::service_unavailable)["detail"], "在线客服暂未开通");
}

TEST_F(ChatSessionTest, TheVisitorsTrackIsKeptAndRefreshedOnReturn) {
    const auto tenant = accounts.tenant();
    auto body = with_company(start_body("c-visitor"), tenant);
    body["customer_name"] = "王小明";
    // This test creates no bot 7: the id is kept with the session as the page sent it.
    body["bot_id"] = 7;
    const auto id = start(body)["session_id"].get<std::string>();

    // The second request has an empty name, a new phone number and another language, and no
    // bot_id. It thus shows side by side what a return visit overwrites and what it leaves alone.
    auto again = with_company(start_body("c-visitor", id), tenant);
    again["customer_phone"] = "13800138000";
    again["lang"] = "en";
    // Without reuse there would be a second session, and the checks below would read the first one
    // unchanged.
    ASSERT_EQ(start(again)["reused"], true);

    const auto session = server.services().chat.session(id);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->track.customer_name, "王小明") << "an empty name keeps the stored one";
    EXPECT_EQ(session->track.customer_phone, "13800138000");
    EXPECT_EQ(session->track.lang, "en");
    EXPECT_EQ(session->track.source, "https://shop.example.com/item/1");
    EXPECT_EQ(session->track.utm_source, "mail");
    EXPECT_EQ(session->track.user_agent, "TestBrowser/1.0");
    // Nothing in the body gives this address, so it has to come from the connection itself.
    EXPECT_EQ(session->track.client_address, "127.0.0.1");
    // Still the bot of the first request, since the return visit named none.
    EXPECT_EQ(session->bot_id, 7);
}

TEST_F(ChatSessionTest, WelcomeAndQuickQuestionsComeFromTheTenantsSettingsOrKnowledge) {
    const auto bare = accounts.tenant();
    const auto stocked = accounts.tenant();
    const auto configured = accounts.tenant();
    auto& services = server.services();
    chat::seed_demo_content(services.store, stocked, 1);
    // The quick questions are one per line. The value holds a question and a line with just a
    // blank, and the blank one must not become a button, so a single question is expected.
    services.store.write([&](store::Database& db) {
        tenancy::put_setting(db, configured, tenancy::setting_keys::welcome_zh, "欢迎来到本店", 1);
        tenancy::put_setting(db, configured, tenancy::setting_keys::quick_questions_zh, "尺码怎么选\n \n", 1);
    });

    // The same tenant without settings, asked in English. The built-in English questions appear
    // there, while Chinese has none to fall back on.
    auto english = with_company(start_body("c-visitor"), bare);
    english["lang"] = "en";
    struct Case {
        const char* name;
        json body;
        // Empty means that the case does not fix the wording and the answer just has to contain
        // some welcome.
        std::string welcome;
        std::vector<std::string> quick;
    };
    const Case cases[] = {
        {"nothing set",
         with_company(start_body("c-visitor"), bare),
         "您好，我是智能客服助手，请问有什么可以帮您？",
         {}},
        {"nothing set, in English",
         english,
         "Hello! I'm your AI assistant. How can I help you?",
         {"Where is your address?", "Business hours?", "How much does it cost?"}},
        {"demo knowledge",
         with_company(start_body("c-visitor"), stocked),
         "",
         {"退货政策是什么", "什么时候发货", "运费多少", "可以开发票吗"}},
        {"own settings", with_company(start_body("c-visitor"), configured), "欢迎来到本店", {"尺码怎么选"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = start(c.body);
        if (!c.welcome.empty()) {
            EXPECT_EQ(answer["welcome"], c.welcome);
        } else {
            EXPECT_FALSE(answer["welcome"].get<std::string>().empty());
        }
        // Compares the whole list, so the order and the number of questions count too.
        EXPECT_EQ(answer["quick_questions"].get<std::vector<std::string>>(), c.quick);
    }
}

TEST_F(ChatSessionTest, KnowledgeFillsTheQuickQuestionsWhenTheTenantChoseNone) {
    const auto tenant = accounts.tenant();
    server.services().store.write([&](store::Database& db) {
        // Five entries for four places, and the first has two wordings. This shows both the limit
        // and that just the first line of an entry is offered.
        for (const auto* question : {"第一问\n别的问法", "第二问", "第三问", "第四问", "第五问"}) {
            chat::insert_knowledge(db, tenant, {question, "答", "", "", std::nullopt}, 1);
        }
    });
    // "第五问" is left out as the fifth, and "别的问法" as a second wording.
    EXPECT_EQ(start(with_company(start_body("c-visitor"), tenant))["quick_questions"],
              json({"第一问", "第二问", "第三问", "第四问"}));
}

TEST_F(ChatSessionTest, MalformedRequestsAreRefused) {
    // A tenant in service has to exist, or the requests could be refused with 503 for lack of one
    // instead of for their content.
    accounts.tenant();
    for (const auto* body :
         {"not json", "[]", R"({"client_id": 5})", R"({"client_id": "c", "bot_id": "x"})"}) {
        SCOPED_TRACE(body);
        // Sends the text as it stands, because post_json takes a JSON value and could not carry
        // "not json". The bodies range from no JSON at all, through an array in place of an
        // object, to fields of the wrong type.
        const auto response = server.request(http::Verb::post, "/api/chat/session", body,
                                             {{http::Field::content_type, "application/json"}});
        EXPECT_EQ(response.result(), Status::bad_request);
        EXPECT_FALSE(json_of(response).value("detail", "").empty());
    }
    // This body is well formed and fails on the length of the visitor id alone, so the message can
    // be compared word for word.
    EXPECT_EQ(start(start_body(std::string(200, 'c')), Status::bad_request)["detail"], "访客标识过长");
}

} // namespace
} // namespace corvana::server::testing
