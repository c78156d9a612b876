// Who may call each route of the interface, as the routes were declared: a route is open to anyone
// on purpose, or admits the roles it names. The guards are built from the same declarations, so
// this table is the access surface; tests walk it and `corvana-server --routes` prints it.
#pragma once

#include "auth/caller.hpp"
#include "http/message.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvana::server::auth {

inline constexpr Role all_roles[] = {Role::agent, Role::admin, Role::superadmin};

struct RouteAccess {
    http::Verb method;
    std::string pattern;
    std::optional<RoleSet> roles; // nullopt: open
    std::string audit_module;     // empty: not audited
};

using AccessTable = std::vector<RouteAccess>;

// One line per route: method, path, roles ("open" for an open route) and audit module, in columns.
std::string format_access_table(const AccessTable& table);

} // namespace corvana::server::auth
