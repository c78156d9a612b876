// What the server's API tests share: tenants, users and tokens created straight through the
// server's services, requests as a signed-in user, the base fixtures of an API test, and the check
// that no tenant reads another's records.
//
//     TestServer server;
//     AccountsFixture accounts{server};
//     const auto tenant = accounts.tenant();
//     const auto admin = accounts.user(tenant, auth::Role::admin);
//     auto response = get_as(server, "/api/profile/me", accounts.sign_in(admin));
//
// or, for a test of one domain's endpoints as a tenant's administrator and agent:
//
//     class TicketsTest : public TenantApiTest {};
//     TEST_F(TicketsTest, ...) { send(http::Verb::post, "/api/tickets", {{"title", "t"}}, admin_token); }
#pragma once

#include "auth/caller.hpp"
#include "test_server.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::testing {

struct TestUser {
    auth::UserId id;
    std::optional<auth::TenantId> tenant_id;
    std::string username;
    std::string password;
    auth::Role role = auth::Role::agent;
    std::string nickname;
};

class AccountsFixture {
  public:
    explicit AccountsFixture(TestServer& server) : server_(server) {}

    // A tenant with a unique name ("企业1-…") unless one is given.
    auth::TenantId tenant(std::string name = {}, std::string status = "enabled");
    // A user with a unique username and a password of its own.
    TestUser user(std::optional<auth::TenantId> tenant, auth::Role role, std::string username = {});
    TestUser superadmin() { return user(std::nullopt, auth::Role::superadmin); }

    // Signs in over HTTP; the token, or "" (and a test failure) when the sign-in is refused.
    std::string sign_in(const TestUser& user);

    std::string tenant_name(auth::TenantId id) const;

  private:
    std::string unique(std::string_view prefix);

    TestServer& server_;
    int counter_ = 0;
};

// The user as a service sees a signed-in caller, for tests that call a service directly.
auth::Caller caller_of(const TestUser& user);

Headers bearer(std::string_view token);
http::Response post_json(TestServer& server, std::string_view target, const nlohmann::json& body,
                         const Headers& headers = {});
http::Response get_as(TestServer& server, std::string_view target, std::string_view token);

// A request with a JSON body (none when `body` is null) as the user of `token` (nobody when it is
// empty), from `source_address` when one is given (see TestClient).
http::Response send_json(TestServer& server, http::Verb method, std::string_view target,
                         const nlohmann::json& body, std::string_view token,
                         std::string_view source_address = {});

// A GET as the user of `token` that must answer 200 (a test failure otherwise); its JSON.
nlohmann::json get_json(TestServer& server, std::string_view target, std::string_view token);

// A visitor starts a conversation (POST /api/chat/session with these members: client_id,
// company_id, customer_name ...); its session id.
std::string start_conversation(TestServer& server, const nlohmann::json& visitor);

// How the server of an API test tells the time.
enum class TestTime {
    real,
    manual, // ApiTest::clock, which stands still until the test moves it
};

// The base of an API test: a server, its accounts, and requests as a signed-in user.
class ApiTest : public ::testing::Test {
  protected:
    explicit ApiTest(TestTime time = TestTime::real, TestServerOptions options = {});

    http::Response send(http::Verb method, std::string_view target, const nlohmann::json& body,
                        std::string_view token) {
        return send_json(server, method, target, body, token);
    }
    http::Response post_as(std::string_view target, const nlohmann::json& body, std::string_view token) {
        return send_json(server, http::Verb::post, target, body, token);
    }
    nlohmann::json get_json(std::string_view target, std::string_view token) {
        return testing::get_json(server, target, token);
    }
    std::string start_conversation(const nlohmann::json& visitor) {
        return testing::start_conversation(server, visitor);
    }

    ManualClock clock;
    TestServer server;
    AccountsFixture accounts{server};
};

// An API test of one tenant, with its administrator and an agent signed in.
class TenantApiTest : public ApiTest {
  protected:
    using ApiTest::ApiTest;

    auth::TenantId tenant = accounts.tenant();
    TestUser admin = accounts.user(tenant, auth::Role::admin);
    TestUser agent = accounts.user(tenant, auth::Role::agent);
    std::string admin_token = accounts.sign_in(admin);
    std::string agent_token = accounts.sign_in(agent);
};

// An API test of one tenant with its administrator and two agents signed in: a team at the desk.
class TeamApiTest : public ApiTest {
  protected:
    using ApiTest::ApiTest;

    auth::TenantId tenant = accounts.tenant();
    TestUser admin = accounts.user(tenant, auth::Role::admin);
    TestUser agent1 = accounts.user(tenant, auth::Role::agent);
    TestUser agent2 = accounts.user(tenant, auth::Role::agent);
    std::string admin_token = accounts.sign_in(admin);
    std::string agent1_token = accounts.sign_in(agent1);
    std::string agent2_token = accounts.sign_in(agent2);
};

// One tenant of an isolation check: the tenant, its administrator and an agent.
struct TenantSide {
    auth::TenantId tenant;
    std::string name;
    TestUser admin;
    TestUser agent;
};

// What tenant A's records look like through one GET endpoint.
struct Exposure {
    std::string target;               // the endpoint, which may name A's record ids
    std::vector<std::string> markers; // texts found only in A's records; A's administrator sees them
};

// Checks that no user of one tenant reads another tenant's data through a GET endpoint. Creates
// tenants A and B, each with an administrator and an agent; `expose` writes A's records (through
// server.services()) and says where and how they show. A's administrator must see every marker
// there, proving the check can see a leak; B's administrator and agent, asking for the same target,
// must get an answer (2xx, 403 or 404, never 5xx) that holds none of the markers, nor A's name or
// usernames.
void expect_tenant_isolation(TestServer& server,
                             const std::function<Exposure(TestServer&, const TenantSide& a)>& expose);

// The same for an endpoint that shows the caller's own tenant: the marker is A's name.
void expect_tenant_isolation(TestServer& server, std::string_view target);

} // namespace corvana::server::testing
