/*
 * Sets up tenants and accounts directly through the services of a running test server, while
 * sign-ins and endpoint calls go over HTTP as a client's would. Each created user keeps its plain
 * password, which sign_in posts to obtain the token that the request helpers turn into a bearer
 * header. Helpers that return a value report a failed call through EXPECT and go on, so the test
 * that called them has to cope with an empty result. The tenant isolation check at the end
 * combines all of this: it creates two tenants and reads one target as users of each.
 */
#include "accounts_fixture.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {

// The counter separates names made by one fixture, the port those made for servers running side by
// side. On port 40001 the first tenant becomes 企业1-40001.
std::string AccountsFixture::unique(std::string_view prefix) {
    return std::string(prefix) + std::to_string(++counter_) + "-" + std::to_string(server_.port());
}

auth::TenantId AccountsFixture::tenant(std::string name, std::string status) {
    if (name.empty()) {
        name = unique("企业");
    }
    return server_.services().accounts.create_tenant(name, status);
}

// The password and nickname derive from the username, so a unique username makes them unique too,
// and a test can search stored bytes for them without hitting another user's.
TestUser AccountsFixture::user(std::optional<auth::TenantId> tenant, auth::Role role, std::string username) {
    if (username.empty()) {
        username = unique(std::string(auth::to_string(role)) + "-");
    }
    TestUser user{{}, tenant, username, "pw-" + username, role, "昵称" + username};
    // The id stays a placeholder until the service has stored the account and returned the real
    // one.
    user.id = server_.services().accounts.create_user(
        {user.tenant_id, user.username, user.password, user.role, user.nickname});
    return user;
}

// Every call is a new sign-in with its own token. An ASSERT cannot be used in a function that
// returns a value, so a failure is recorded and "" returned, and requests made with that are
// refused as signed out.
std::string AccountsFixture::sign_in(const TestUser& user) {
    const auto response =
        post_json(server_, "/api/login", {{"username", user.username}, {"password", user.password}});
    EXPECT_EQ(response.result(), http::Status::ok) << user.username << ": " << response.body();
    const auto body = json_of(response);
    return body.contains("token") && body["token"].is_string() ? body["token"].get<std::string>() : "";
}

// Reads the stored name, which also works for tenants whose name was generated. An unknown id
// gives an empty string.
std::string AccountsFixture::tenant_name(auth::TenantId id) const {
    return server_.services().store.read([&](store::Database& db) {
        store::Statement select{db, "SELECT name FROM tenants WHERE id = ?"};
        select.bind(1, id.value);
        return select.step() ? select.column_text(0) : std::string();
    });
}

auth::Caller caller_of(const TestUser& user) {
    return {user.id, user.tenant_id, user.role, user.username, user.nickname};
}

Headers bearer(std::string_view token) {
    return {{http::Field::authorization, "Bearer " + std::string(token)}};
}

http::Response post_json(TestServer& server, std::string_view target, const nlohmann::json& body,
                         const Headers& headers) {
    // Copied because the caller's headers are const and the content type has to be added.
    auto all = headers;
    all.emplace_back(http::Field::content_type, "application/json");
    return server.request(http::Verb::post, target, body.dump(), all);
}

http::Response get_as(TestServer& server, std::string_view target, std::string_view token) {
    return server.request(http::Verb::get, target, {}, bearer(token));
}

// An empty token leaves the authorization header out altogether, whereas bearer("") would send one
// without a token. A null body is sent as no bytes, since dump() would turn it into the text
// "null". The connection is opened from source_address, which the throttling tests rely on.
http::Response send_json(TestServer& server, http::Verb method, std::string_view target,
                         const nlohmann::json& body, std::string_view token,
                         std::string_view source_address) {
    auto headers = token.empty() ? Headers{} : bearer(token);
    headers.emplace_back(http::Field::content_type, "application/json");
    return server.connect(source_address)
        .request(method, target, body.is_null() ? std::string() : body.dump(), headers);
}

nlohmann::json get_json(TestServer& server, std::string_view target, std::string_view token) {
    const auto response = get_as(server, target, token);
    EXPECT_EQ(response.result(), http::Status::ok) << target << ": " << response.body();
    return json_of(response);
}

std::string start_conversation(TestServer& server, const nlohmann::json& visitor) {
    const auto response = post_json(server, "/api/chat/session", visitor);
    EXPECT_EQ(response.result(), http::Status::ok) << response.body();
    const auto body = json_of(response);
    return body.contains("session_id") && body["session_id"].is_string()
               ? body["session_id"].get<std::string>()
               : "";
}

ApiTest::ApiTest(TestTime time, TestServerOptions options)
    : server([&] {
          if (time == TestTime::manual) {
              options.services.clock = clock.clock();
          }
          return options;
      }()) {}

void expect_tenant_isolation(TestServer& server,
                             const std::function<Exposure(TestServer&, const TenantSide& a)>& expose) {
    AccountsFixture accounts{server};
    const auto make_side = [&](std::string_view label) {
        const auto tenant = accounts.tenant("隔离" + std::string(label) + std::to_string(server.port()));
        return TenantSide{tenant, accounts.tenant_name(tenant), accounts.user(tenant, auth::Role::admin),
                          accounts.user(tenant, auth::Role::agent)};
    };
    const auto a = make_side("甲");
    const auto b = make_side("乙");
    // Called once both tenants exist. The callback can add data for tenant A, then names the
    // target and the texts that only A may see there.
    const auto exposure = expose(server, a);
    SCOPED_TRACE("isolation of " + exposure.target);
    ASSERT_FALSE(exposure.markers.empty()) << "an isolation check needs texts to look for";

    // A's own view comes first: if the markers were missing even there, their absence from B's
    // answers would prove nothing.
    const auto own = get_as(server, exposure.target, accounts.sign_in(a.admin));
    ASSERT_EQ(http::bhttp::to_status_class(own.result()), http::bhttp::status_class::successful)
        << own.body();
    for (const auto& marker : exposure.markers) {
        EXPECT_NE(own.body().find(marker), std::string::npos)
            << "tenant A's own administrator does not see \"" << marker << "\": " << own.body();
    }

    auto leaks = exposure.markers;
    // A's name and usernames must not reach B either, even if the caller did not list them. They
    // are added only now, because the target need not show them to A.
    leaks.insert(leaks.end(), {a.name, a.admin.username, a.agent.username});
    for (const auto* user : {&b.admin, &b.agent}) {
        SCOPED_TRACE("as tenant B's " + std::string(auth::to_string(user->role)));
        const auto response = get_as(server, exposure.target, accounts.sign_in(*user));
        const auto status = response.result();
        // B may get its own data, a 403 or a 404. Any other status fails, because an error page
        // contains no markers and would otherwise pass for isolation.
        EXPECT_TRUE(http::bhttp::to_status_class(status) == http::bhttp::status_class::successful ||
                    status == http::Status::forbidden || status == http::Status::not_found)
            << status << ": " << response.body();
        for (const auto& leak : leaks) {
            EXPECT_EQ(response.body().find(leak), std::string::npos)
                << "tenant B reads \"" << leak << "\" of tenant A: " << response.body();
        }
    }
}

// For targets that show the tenant's name without further data. The name serves as the only
// marker, so A's administrator must see it there.
void expect_tenant_isolation(TestServer& server, std::string_view target) {
    expect_tenant_isolation(server, [target](TestServer&, const TenantSide& a) {
        return Exposure{std::string(target), {a.name}};
    });
}

} // namespace corvana::server::testing
