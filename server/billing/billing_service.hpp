// Billing: the caller's service summary. Plans, quotas and usage figures will join it; for now it
// is the caller's account and tenant, read through the accounts.
#pragma once

#include "accounts/accounts.hpp"
#include "auth/caller.hpp"
#include "billing/records.hpp"

namespace corvana::server::billing {

class BillingService {
  public:
    explicit BillingService(accounts::Accounts& accounts) : accounts_(accounts) {}

    // The status is the tenant's, and "enabled" for platform users, whose service never lapses.
    Usage usage(const auth::Caller& caller);

  private:
    accounts::Accounts& accounts_;
};

} // namespace corvana::server::billing
