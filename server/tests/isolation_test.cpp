// No tenant reads another tenant's records. Endpoints of the caller's own account get a line here;
// each domain checks its own endpoints beside its other tests (desk_test, tickets_test ...).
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
