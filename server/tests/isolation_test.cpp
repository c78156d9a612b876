// No tenant reads another tenant's records. Every endpoint that shows tenant data gets a line here.
#include "accounts_fixture.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

TEST(TenantIsolationTest, CallerEndpointsShowOnlyTheCallersTenant) {
    for (const auto* target : {"/api/profile/me", "/api/billing/usage"}) {
        TestServer server;
        expect_tenant_isolation(server, target);
    }
}

} // namespace
} // namespace corvana::server::testing
