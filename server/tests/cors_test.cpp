// Which pages may call /api from another origin: the desktop program's and the configured ones.
#include "accounts_fixture.hpp"
#include "http/cors.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using http::Field;
using http::Status;
using http::Verb;

// Handed to the server as its configured origin by CorsTest::options; foreign_origin below is
// given to nobody and stands for a refused page.
constexpr const char* console_origin = "https://console.example.com";
constexpr const char* foreign_origin = "https://elsewhere.example.net";

class CorsTest : public ::testing::Test {
  protected:
    // Static because it runs while the member server is being initialized. Inside, the local
    // variable hides the function's name.
    static TestServerOptions options() {
        TestServerOptions options;
        options.cors_origins = {console_origin};
        return options;
    }

    TestServer server{options()};
};

TEST_F(CorsTest, PreflightGrantsOnlyAllowedOrigins) {
    struct Case {
        const char* origin;
        const char* target;
        bool granted;
    };
    const Case cases[] = {
        {"corvana://localhost", "/api/profile/me", true},
        {console_origin, "/api/login", true},
        {console_origin, "/api/tickets/42", true}, // any path under /api, known or not yet
        {foreign_origin, "/api/profile/me", false},
        {"corvana://localhost.evil.example", "/api/profile/me", false},
        {"null", "/api/login", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " " + c.target);
        const auto response =
            server.request(Verb::options, c.target, {},
                           {{Field::origin, c.origin},
                            {Field::access_control_request_method, "POST"},
                            {Field::access_control_request_headers, "authorization,content-type"}});
        // Checked before the branch because refusals need it too: without Vary, a cache could hand
        // one origin's answer to another.
        EXPECT_EQ(response[Field::vary], "Origin");
        if (c.granted) {
            EXPECT_EQ(response.result(), Status::no_content);
            // The grant repeats the asking origin instead of a wildcard.
            EXPECT_EQ(response[Field::access_control_allow_origin], c.origin);
            EXPECT_EQ(response[Field::access_control_allow_methods],
                      "GET, POST, PUT, PATCH, DELETE, OPTIONS");
            EXPECT_EQ(response[Field::access_control_allow_headers], "Authorization, Content-Type");
            // Checks that a lifetime is sent but not its length, so the value can change freely.
            EXPECT_FALSE(response[Field::access_control_max_age].empty());
        } else {
            EXPECT_EQ(response.result(), Status::forbidden);
            // Looks the header up instead of comparing its value, so an empty header would fail
            // here as well.
            EXPECT_EQ(response.find(Field::access_control_allow_origin), response.end());
            EXPECT_EQ(json_of(response)["detail"], "不允许该来源跨域访问");
        }
    }
}

// Sends each of the five requests from four origins, 20 in all. The grant must not depend on the
// status: without it on a 401, 400 or 404, the browser would hide the error from the calling page.
TEST_F(CorsTest, AnswersCarryTheGrantForAllowedOriginsOnly) {
    AccountsFixture accounts{server};
    const auto agent = accounts.user(accounts.tenant(), auth::Role::agent);
    const auto token = accounts.sign_in(agent);
    struct Case {
        const char* name;
        Verb method;
        const char* target;
        std::string body;
        std::optional<std::string> authorization;
        Status status;
    };
    const Case cases[] = {
        {"health", Verb::get, "/api/health", "", std::nullopt, Status::ok},
        {"signed in", Verb::get, "/api/profile/me", "", "Bearer " + token, Status::ok},
        {"signed out", Verb::get, "/api/profile/me", "", std::nullopt, Status::unauthorized},
        {"wrong password", Verb::post, "/api/login", R"({"username":"x","password":"y"})", std::nullopt,
         Status::bad_request},
        {"unknown path", Verb::get, "/api/nowhere", "", std::nullopt, Status::not_found},
    };
    for (const auto& c : cases) {
        // The last, empty entry sends no Origin header at all, as for a page of the server itself.
        for (const std::optional<std::string>& origin :
             {std::optional<std::string>("corvana://localhost"), std::optional<std::string>(console_origin),
              std::optional<std::string>(foreign_origin), std::optional<std::string>()}) {
            SCOPED_TRACE(std::string(c.name) + " from " + origin.value_or("the same origin"));
            Headers headers{{Field::content_type, "application/json"}};
            if (c.authorization) {
                headers.emplace_back(Field::authorization, *c.authorization);
            }
            if (origin) {
                headers.emplace_back(Field::origin, *origin);
            }
            const auto response = server.request(c.method, c.target, c.body, headers);
            EXPECT_EQ(response.result(), c.status);
            EXPECT_EQ(response[Field::vary], "Origin");
            // Tests for an Origin first, since an empty optional must not be dereferenced. Every
            // origin in the loop except foreign_origin counts as allowed, so a further refused
            // origin added there must be excluded here too.
            const bool granted = origin && *origin != foreign_origin;
            if (granted) {
                EXPECT_EQ(response[Field::access_control_allow_origin], *origin);
            } else {
                EXPECT_EQ(response.find(Field::access_control_allow_origin), response.end());
            }
        }
    }
}

// Uses an origin that /api does grant, so the missing header can only come from the path. The page
// itself is still served with 200.
TEST_F(CorsTest, PagesOutsideApiGetNoGrant) {
    const auto response =
        server.request(Verb::get, "/agent/login", {}, {{Field::origin, "corvana://localhost"}});
    EXPECT_EQ(response.result(), Status::ok);
    EXPECT_EQ(response.find(Field::access_control_allow_origin), response.end());
}

TEST(NormalizeOriginTest, AcceptsSchemeHostAndPortOnly) {
    // An accepted origin comes out in the form browsers send, lower-case host and no trailing
    // slash, so it can be compared as plain text. A real path, a missing scheme or host, a
    // wildcard or a space gives nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://Console.Example.com", "https://console.example.com"},
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"corvana://localhost", "corvana://localhost"},
        {"https://example.com/admin", std::nullopt},
        {"example.com", std::nullopt},
        {"*", std::nullopt},
        {"https://", std::nullopt},
        {"://example.com", std::nullopt},
        {"https://exa mple.com", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(http::normalize_origin(text), expected);
    }
}

} // namespace
} // namespace corvana::server::testing
