// Who is calling: the signed-in user behind a request's token, resolved once per request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::auth {

enum class Role { agent, admin, superadmin };

std::string_view to_string(Role role);
std::optional<Role> role_from_string(std::string_view text);
// The Chinese name shown to users ("坐席", "管理员", "超级管理员").
std::string_view display_name(Role role);

// The roles a route admits.
class RoleSet {
  public:
    constexpr RoleSet() = default;
    constexpr RoleSet(Role role)
        : bits_(bit(role)) {} // NOLINT(google-explicit-constructor): a role is a set of one

    constexpr bool contains(Role role) const { return (bits_ & bit(role)) != 0; }
    friend constexpr RoleSet operator|(RoleSet a, RoleSet b) { return RoleSet(a.bits_ | b.bits_); }

  private:
    constexpr explicit RoleSet(unsigned bits) : bits_(bits) {}
    static constexpr unsigned bit(Role role) { return 1U << static_cast<unsigned>(role); }
    unsigned bits_ = 0;
};

constexpr RoleSet operator|(Role a, Role b) {
    return RoleSet(a) | RoleSet(b);
}

namespace roles {
inline constexpr RoleSet everyone = Role::agent | Role::admin | Role::superadmin;
inline constexpr RoleSet tenant_staff = Role::agent | Role::admin; // the people of one tenant
inline constexpr RoleSet console = Role::admin | Role::superadmin; // administrators of any kind
inline constexpr RoleSet tenant_admin = Role::admin;
inline constexpr RoleSet platform = Role::superadmin;
} // namespace roles

// Keys are distinct types, so that a user id can never be passed where a tenant id is expected.
struct TenantId {
    std::int64_t value = 0;
    friend bool operator==(TenantId, TenantId) = default;
};
struct UserId {
    std::int64_t value = 0;
    friend bool operator==(UserId, UserId) = default;
};

struct Caller {
    UserId user_id;
    std::optional<TenantId> tenant_id; // none for the platform's own users (superadmin)
    Role role = Role::agent;
    std::string username;
    std::string nickname;

    // The tenant whose rows this caller may see. Throws Failure::forbidden for a platform user, who
    // belongs to no tenant: routes of tenant data admit only tenant roles, so this is a safety net.
    TenantId tenant() const;
};

} // namespace corvana::server::auth
