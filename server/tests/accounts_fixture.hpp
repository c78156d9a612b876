// Tenants, users and tokens for API tests, created straight through the server's services.
//
//     TestServer server;
//     AccountsFixture accounts{server};
//     const auto tenant = accounts.tenant();
//     const auto admin = accounts.user(tenant, auth::Role::admin);
//     auto response = get_as(server, "/api/profile/me", accounts.sign_in(admin));
#pragma once

#include "auth/caller.hpp"
#include "test_server.hpp"

#include <functional>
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

Headers bearer(std::string_view token);
http::Response post_json(TestServer& server, std::string_view target, const nlohmann::json& body,
                         const Headers& headers = {});
http::Response get_as(TestServer& server, std::string_view target, std::string_view token);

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
