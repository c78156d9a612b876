// Routes that need a signed-in caller: who gets through, and what the others are told.
#include "auth/guarded_router.hpp"
#include "http/request_handler.hpp"
#include "http/response.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvana::server::auth {
namespace {

using http::Field;
using http::Status;
using nlohmann::json;

// Sends requests through a real router and handler in-process, with a stub in place of the token
// lookup. The stub knows three tokens, one for each role used here.
class GuardedRouterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The GuardedRouter is gone when SetUp returns, while the routes it put into `router` are
        // called later. What they need must therefore not live in `routes`; the lookup captures
        // only the fixture, which outlives each call.
        GuardedRouter routes{router, [this](std::string_view token) -> std::optional<Caller> {
                                 ++lookups;
                                 if (token == "agent-token") {
                                     return Caller{UserId{1}, TenantId{7}, Role::agent, "agent", ""};
                                 }
                                 if (token == "admin-token") {
                                     return Caller{UserId{2}, TenantId{7}, Role::admin, "admin", ""};
                                 }
                                 if (token == "root-token") {
                                     // The only caller without a tenant, needed for the route that
                                     // asks for one.
                                     return Caller{UserId{3}, std::nullopt, Role::superadmin, "root", ""};
                                 }
                                 return std::nullopt;
                             }};
        // Echoes the caller's id, so the body proves which caller the handler was given, not just
        // that it ran.
        const auto who = [](const http::RequestContext&, const Caller& caller) {
            return http::json_response(Status::ok, {{"user", caller.user_id.value}});
        };
        routes.get("/api/console", roles::console, who)
            .post("/api/agents-only", Role::agent, who)
            .get("/api/tenant-rows", roles::everyone,
                 [](const http::RequestContext&, const Caller& caller) {
                     // For a caller without a tenant, tenant() does not return: the request ends
                     // as 403 with its own message, although the role check let it through.
                     return http::json_response(Status::ok, {{"tenant", caller.tenant().value}});
                 })
            .open(http::Verb::get, "/api/open", [](const http::RequestContext&) {
                return http::json_response(Status::ok, {{"open", true}});
            });
    }

    // An empty authorization leaves the header out altogether, which is a different case from a
    // header without a token.
    http::Response call(http::Verb method, std::string_view target, std::string_view authorization) {
        http::Request request{method, target, 11};
        if (!authorization.empty()) {
            request.set(Field::authorization, authorization);
        }
        return http::RequestHandler{router, corvana::assets::Table{{}}}.handle(request);
    }

    http::Router router;
    int lookups = 0;
};

TEST_F(GuardedRouterTest, AdmitsOnlyTheRolesOfTheRoute) {
    struct Case {
        http::Verb method;
        const char* target;
        const char* authorization;
        Status status;
        json body;
    };
    // A braced list of string-led pairs becomes a JSON object, here {"detail": ...}, and not a
    // nested array.
    const json signed_out = {{"detail", "登录已失效，请重新登录"}};
    const json forbidden = {{"detail", "当前账号无权访问此功能"}};
    // Roles do not include one another: an admin is refused on the route for agents. A missing
    // header, a wrong scheme and an unknown token all get the same 401 answer, so the client
    // cannot tell them apart.
    const Case cases[] = {
        {http::Verb::get, "/api/console", "Bearer admin-token", Status::ok, {{"user", 2}}},
        {http::Verb::get, "/api/console", "bearer root-token", Status::ok, {{"user", 3}}},
        {http::Verb::get, "/api/console", "Bearer agent-token", Status::forbidden, forbidden},
        {http::Verb::post, "/api/agents-only", "Bearer agent-token", Status::ok, {{"user", 1}}},
        {http::Verb::post, "/api/agents-only", "Bearer admin-token", Status::forbidden, forbidden},
        {http::Verb::get, "/api/console", "", Status::unauthorized, signed_out},
        {http::Verb::get, "/api/console", "Bearer", Status::unauthorized, signed_out},
        {http::Verb::get, "/api/console", "Token admin-token", Status::unauthorized, signed_out},
        {http::Verb::get, "/api/console", "Bearer stale-token", Status::unauthorized, signed_out},
        {http::Verb::get, "/api/tenant-rows", "Bearer agent-token", Status::ok, {{"tenant", 7}}},
        // A platform user has no tenant: tenant data is out of reach even on a route open to all roles.
        {http::Verb::get,
         "/api/tenant-rows",
         "Bearer root-token",
         Status::forbidden,
         {{"detail", "该功能仅对企业账号开放"}}},
        {http::Verb::get, "/api/open", "", Status::ok, {{"open", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " with " + c.authorization);
        // The counter belongs to the fixture and would otherwise add up over the cases.
        lookups = 0;
        const auto response = call(c.method, c.target, c.authorization);
        EXPECT_EQ(response.result(), c.status);
        EXPECT_EQ(json::parse(response.body()), c.body);
        // Here "admitted" means that the token named a caller, so the 403 cases count too: the
        // role can be checked only after the lookup. In the other cases a lookup may or may not
        // happen, for example none is needed without a token, hence the looser bound.
        const bool admitted = c.status != Status::unauthorized && std::string_view(c.target) != "/api/open";
        if (admitted) {
            EXPECT_EQ(lookups, 1) << "a caller is resolved once per request";
        } else {
            EXPECT_LE(lookups, 1);
        }
    }
}

// The scheme matches in any letter case and spaces around the token are dropped, but the scheme
// must be separated from the token. An empty result stands for every header that holds no bearer
// token.
TEST(BearerTokenTest, ReadsTheTokenOfABearerHeader) {
    const std::pair<const char*, const char*> cases[] = {
        {"Bearer abc", "abc"}, {"BEARER abc", "abc"}, {"Bearer   abc  ", "abc"},
        {"Bearer ", ""},       {"Bearerabc", ""},     {"Basic abc", ""},
        {"abc", ""},
    };
    for (const auto& [header, token] : cases) {
        SCOPED_TRACE(header);
        http::Request request{http::Verb::get, "/api/x", 11};
        request.set(Field::authorization, header);
        EXPECT_EQ(bearer_token(request), token);
    }
}

} // namespace
} // namespace corvana::server::auth
