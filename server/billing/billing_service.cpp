/*
 * Builds a caller's usage from the account profile, with the role taken from the caller itself.
 */
#include "billing/billing_service.hpp"

#include <string>
#include <utility>

namespace corvana::server::billing {

Usage BillingService::usage(const auth::Caller& caller) {
    auto profile = accounts_.profile(caller);
    Usage usage;
    usage.role = caller.role;
    usage.nickname = std::move(profile.user.nickname);
    usage.username = std::move(profile.user.username);
    if (profile.tenant) {
        usage.company_name = std::move(profile.tenant->name);
    }
    // Moving the name out above leaves the optional engaged, so this test still sees the tenant.
    usage.status = profile.tenant ? std::move(profile.tenant->status) : std::string("enabled");
    return usage;
}

} // namespace corvana::server::billing
