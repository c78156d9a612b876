// Each tenant's settings: one text value per key (JSON where a value has structure). Absent keys
// mean "use the default", which the code that reads a key decides.
//
// Like the other store functions these run inside the caller's hold on the store.
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::tenancy {

std::optional<std::string> find_setting(store::Database& db, auth::TenantId tenant, std::string_view key);

void put_setting(store::Database& db, auth::TenantId tenant, std::string_view key, std::string_view value,
                 std::int64_t now);

void remove_setting(store::Database& db, auth::TenantId tenant, std::string_view key);

} // namespace corvana::server::tenancy
