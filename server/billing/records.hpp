// The records of billing: what the caller's service summary says.
#pragma once

#include "auth/caller.hpp"

#include <optional>
#include <string>

namespace corvana::server::billing {

struct Usage {
    auth::Role role = auth::Role::agent;
    std::string nickname;
    std::string username;
    std::optional<std::string> company_name; // none for platform users
    std::string status;                      // the tenant's status
};

} // namespace corvana::server::billing
