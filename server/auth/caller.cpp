/*
 * Converts roles to and from text and hands out a caller's tenant, refusing callers that have
 * none. role_from_string compares against to_string, so both directions share one spelling.
 */
#include "auth/caller.hpp"

#include "domain_error.hpp"

namespace corvana::server::auth {

std::string_view to_string(Role role) {
    switch (role) {
    case Role::agent:
        return "agent";
    case Role::admin:
        return "admin";
    case Role::superadmin:
        return "superadmin";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return "agent";
}

std::optional<Role> role_from_string(std::string_view text) {
    for (const auto role : {Role::agent, Role::admin, Role::superadmin}) {
        // The match is exact: "Admin" gives nullopt.
        if (to_string(role) == text) {
            return role;
        }
    }
    return std::nullopt;
}

std::string_view display_name(Role role) {
    switch (role) {
    case Role::agent:
        return "坐席";
    case Role::admin:
        return "管理员";
    case Role::superadmin:
        return "超级管理员";
    }
    return "";
}

TenantId Caller::tenant() const {
    if (!tenant_id) {
        throw DomainError(Failure::forbidden, "该功能仅对企业账号开放");
    }
    return *tenant_id;
}

} // namespace corvana::server::auth
