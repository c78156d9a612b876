/*
 * Calls RequestHandler directly with requests built in memory and checks the status, headers and
 * JSON body that come back. One fixture mounts the server's real API routes over a test database;
 * the other registers a small table whose handlers echo what they received, so the response shows
 * which route matched and with which parameters. Both pass an empty asset table, so no answer
 * depends on a bundled file. Body limits and rejected patterns are checked on the Router itself.
 */
#include "domain_error.hpp"
#include "http/request_handler.hpp"
#include "http/response.hpp"
#include "routes.hpp"
#include "test_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvana::server::http {
namespace {

using nlohmann::json;

// The 11 is Beast's number for HTTP/1.1. prepare_payload derives the length headers from the body,
// so it has to run after the body is set.
Request make_request(Verb method, std::string_view target, std::string body = {}) {
    Request request{method, target, 11};
    request.body() = std::move(body);
    request.prepare_payload();
    return request;
}

// A body that is not JSON makes parse throw, which fails the calling test at once.
json body_of(const Response& response) {
    return json::parse(response.body());
}

// The server's own routes, as the request handler sees them (no assets involved).
class ApiRoutesTest : public ::testing::Test {
  protected:
    // Static, so it can be called while the fixture's members are still being initialised.
    // Password hashing is set to its minimal cost to keep the tests fast.
    static ServiceOptions quick() {
        ServiceOptions options;
        options.accounts.password_cost = auth::PasswordCost::minimal;
        return options;
    }
    // The order of these members matters: services needs the database's URL and the handler needs
    // services. Destruction runs in reverse, so the database outlives both.
    testing::TestDatabase database;
    Services services{database.url(), quick()};
    RequestHandler handler{make_api_router(services), corvana::assets::Table{{}}};
};

TEST_F(ApiRoutesTest, HealthAnswersOkAsJson) {
    // A trailing slash and a query string do not change which route matches.
    for (const auto* target : {"/api/health", "/api/health/", "/api/health?probe=1"}) {
        SCOPED_TRACE(target);
        const auto response = handler.handle(make_request(Verb::get, target));
        EXPECT_EQ(response.result(), Status::ok);
        EXPECT_EQ(response[Field::content_type], "application/json");
        EXPECT_EQ(body_of(response), json({{"status", "ok"}}));
        EXPECT_EQ(response[Field::content_length], std::to_string(response.body().size()));
    }
}

TEST_F(ApiRoutesTest, UnknownApiPathsAnswer404WithDetail) {
    // Near misses: a longer last segment, an extra segment and a percent-encoded name. The method
    // plays no part, so a POST to an unknown path is 404 and not 405.
    const std::pair<Verb, const char*> cases[] = {
        {Verb::get, "/api"},           {Verb::get, "/api/"},         {Verb::get, "/api/healthz"},
        {Verb::get, "/api/health/x"},  {Verb::post, "/api/nothing"}, {Verb::get, "/api/%E4%B8%AD"},
        {Verb::delete_, "/api/a/b/c"},
    };
    for (const auto& [method, target] : cases) {
        SCOPED_TRACE(target);
        const auto response = handler.handle(make_request(method, target));
        EXPECT_EQ(response.result(), Status::not_found);
        EXPECT_EQ(response[Field::content_type], "application/json");
        EXPECT_EQ(body_of(response), json({{"detail", "接口不存在"}}));
    }
}

TEST_F(ApiRoutesTest, WrongMethodOnKnownPathAnswers405WithAllow) {
    // HEAD is refused too: registering GET on an API route does not add HEAD, and Allow names GET
    // alone.
    for (const auto method : {Verb::post, Verb::put, Verb::delete_, Verb::head, Verb::unknown}) {
        SCOPED_TRACE(bhttp::to_string(method));
        auto request = make_request(Verb::get, "/api/health");
        if (method == Verb::unknown) {
            // Beast's method setter throws when given Verb::unknown, so an unrecognised method can
            // only be set by its text.
            request.method_string("BREW");
        } else {
            request.method(method);
        }
        const auto response = handler.handle(request);
        EXPECT_EQ(response.result(), Status::method_not_allowed);
        EXPECT_EQ(response[Field::allow], "GET");
        EXPECT_EQ(body_of(response)["detail"], "请求方法不被允许");
    }
}

TEST_F(ApiRoutesTest, NonGetOutsideApiAnswers405) {
    // Outside /api the assets answer, and they take GET and HEAD. The table is empty, yet the
    // result is 405 and not 404, so a wrong method is reported even where no asset exists.
    const auto response = handler.handle(make_request(Verb::post, "/agent/login", "x"));
    EXPECT_EQ(response.result(), Status::method_not_allowed);
    EXPECT_EQ(response[Field::allow], "GET, HEAD");
}

// A table of routes the way the domains will register them.
class RouterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Returns a handler that holds its own copy of the name, because the parameter is gone by
        // the time a request arrives.
        const auto echo = [](std::string name) {
            return [name](const RequestContext& context) {
                json params = json::object();
                for (const auto& [key, value] : context.params()) {
                    params[key] = value;
                }
                return json_response(Status::ok, {{"route", name}, {"params", params}});
            };
        };
        // The parameter route is registered before the literal one on purpose: if the first match
        // won, "/api/items/stats" would reach {id}.
        router.get("/api/items/{id}", echo("GET {id}"))
            .get("/api/items/stats", echo("GET stats"))
            .put("/api/items/{id}", echo("PUT {id}"))
            .post("/api/items", [](const RequestContext& context) {
                // json_body fails on malformed text before the name is looked at, so bad JSON
                // gives 400 and valid JSON without a name gives 422.
                const auto body = context.json_body();
                if (!body.contains("name")) {
                    throw Error(Status::unprocessable_entity, "名称不能为空");
                }
                return json_response(Status::created,
                                     {{"name", body["name"]}, {"q", context.query("q").value_or("")}});
            });
        // An exception of no known HTTP meaning, on a route with its own limit of 50 MiB (52428800
        // bytes).
        router.post("/api/files",
                    [](const RequestContext&) -> Response { throw std::runtime_error("disk full"); },
                    {.body_limit = 50 * 1024 * 1024});
        router.post("/api/codes", [](const RequestContext&) -> Response {
            throw DomainError::too_many("发送过于频繁，请稍后再试", std::chrono::seconds(42));
        });
    }

    // Makes a fresh handler from the router for each request, so a test carries no handler state
    // from one call to the next.
    Response dispatch(Verb method, std::string_view target, std::string body = {}) {
        return RequestHandler{router, corvana::assets::Table{{}}}.handle(
            make_request(method, target, std::move(body)));
    }

    Router router;
};

TEST_F(RouterTest, PicksTheBestMatchingRouteForTheMethod) {
    struct Case {
        Verb method;
        const char* target;
        const char* route;
        json params;
    };
    const Case cases[] = {
        {Verb::get, "/api/items/stats", "GET stats", json::object()},
        {Verb::get, "/api/items/42", "GET {id}", {{"id", "42"}}},
        {Verb::get, "/api/items/%E5%AE%A2%E6%9C%8D", "GET {id}", {{"id", "客服"}}},
        // No PUT for the literal path: the parameter route takes it.
        {Verb::put, "/api/items/stats", "PUT {id}", {{"id", "stats"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto response = dispatch(c.method, c.target);
        // An error answer has no route or params to compare, so the whole test stops here.
        ASSERT_EQ(response.result(), Status::ok);
        EXPECT_EQ(body_of(response)["route"], c.route);
        EXPECT_EQ(body_of(response)["params"], c.params);
    }
}

TEST_F(RouterTest, AllowListsEveryMethodOfThePath) {
    const auto response = dispatch(Verb::delete_, "/api/items/7");
    EXPECT_EQ(response.result(), Status::method_not_allowed);
    // Both methods belong to "/api/items/{id}". The exact string also fixes their order and
    // separator.
    EXPECT_EQ(response[Field::allow], "GET, PUT");
}

TEST_F(RouterTest, HandlerFailuresBecomeJsonErrors) {
    struct Case {
        const char* target;
        const char* body;
        Status status;
        const char* detail;
    };
    // The third case shows that the text of an unexpected exception, "disk full", stays out of the
    // response; the client gets a general message.
    const Case cases[] = {
        {"/api/items", "{not json", Status::bad_request, "请求体不是有效的 JSON"},
        {"/api/items", R"({"title":"x"})", Status::unprocessable_entity, "名称不能为空"},
        {"/api/files", "", Status::internal_server_error, "服务器内部错误"},
        {"/api/codes", "", Status::too_many_requests, "发送过于频繁，请稍后再试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto response = dispatch(Verb::post, c.target, c.body);
        EXPECT_EQ(response.result(), c.status);
        EXPECT_EQ(response[Field::content_type], "application/json");
        EXPECT_EQ(body_of(response), json({{"detail", c.detail}}));
    }
    // The handler's 42 seconds arrive as a plain decimal number in Retry-After.
    EXPECT_EQ(dispatch(Verb::post, "/api/codes")[Field::retry_after], "42");
}

TEST_F(RouterTest, JsonBodyAndQueryReachTheHandler) {
    // In the query, percent escapes are decoded and "+" becomes a space, so q reads "查 询".
    const auto response = dispatch(Verb::post, "/api/items?q=%E6%9F%A5+%E8%AF%A2&x=1", R"({"name":"工单"})");
    EXPECT_EQ(response.result(), Status::created);
    EXPECT_EQ(body_of(response), json({{"name", "工单"}, {"q", "查 询"}}));
}

TEST_F(RouterTest, BodyLimitFollowsTheRoute) {
    // The limit is looked up by method and path, with the query ignored. GET on the same path, or
    // a path nobody registered, falls back to the default instead of failing.
    EXPECT_EQ(router.body_limit(Verb::post, "/api/files?folder=kb"), 50U * 1024 * 1024);
    EXPECT_EQ(router.body_limit(Verb::get, "/api/files"), default_body_limit);
    EXPECT_EQ(router.body_limit(Verb::post, "/api/items"), default_body_limit);
    EXPECT_EQ(router.body_limit(Verb::post, "/api/unknown"), default_body_limit);
}

TEST_F(RouterTest, RejectsDuplicateAndMalformedPatterns) {
    const auto handler = [](const RequestContext&) { return json_response(Status::ok, {}); };
    // Parameter names do not tell patterns apart, so {key} repeats GET {id}; the trailing slash
    // below likewise repeats "stats". The next two lack a leading slash and mix text with a
    // parameter in one segment. The same pattern under another method is accepted.
    EXPECT_THROW(router.get("/api/items/{key}", handler), std::invalid_argument);
    EXPECT_THROW(router.get("/api/items/stats/", handler), std::invalid_argument);
    EXPECT_THROW(router.get("api/x", handler), std::invalid_argument);
    EXPECT_THROW(router.get("/api/x{id}", handler), std::invalid_argument);
    EXPECT_NO_THROW(router.del("/api/items/{id}", handler));
}

} // namespace
} // namespace corvana::server::http
