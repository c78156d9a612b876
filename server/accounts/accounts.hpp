// Accounts: tenants and their users, sign-in, tokens and password changes.
//
// Failures that a client caused are thrown as DomainError with the Chinese message to show.
#pragma once

#include "accounts/account_store.hpp"
#include "audit/audit_trail.hpp"
#include "auth/caller.hpp"
#include "auth/login_throttle.hpp"
#include "auth/password.hpp"
#include "clock.hpp"
#include "store/store.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvana::server::accounts {

inline constexpr std::chrono::seconds default_token_ttl{std::chrono::hours(24 * 7)};

// Tenant states: in service; waiting to be opened; stopped by the operator; past its plan's end.
inline constexpr std::string_view tenant_statuses[] = {"enabled", "pending", "disabled", "expired"};
bool is_tenant_status(std::string_view status);

inline constexpr std::size_t min_password_length = 6;   // characters
inline constexpr std::size_t max_password_length = 128; // characters
inline constexpr std::size_t max_username_length = 64;  // characters

struct AccountOptions {
    std::chrono::seconds token_ttl = default_token_ttl;
    auth::PasswordCost password_cost = auth::PasswordCost::interactive;
    auth::ThrottleLimits throttle;
    int tokens_per_user = 20; // live sign-ins kept per user; the oldest go first
};

struct NewUser {
    std::optional<TenantId> tenant_id; // none only for superadmin
    std::string username;
    std::string password;
    Role role = Role::agent;
    std::string nickname;
};

struct SignedIn {
    std::string token;
    auth::Caller caller;
    std::optional<std::string> company_status; // the tenant's status; none for platform users
};

struct Profile {
    UserRecord user;
    std::optional<TenantRecord> tenant;
};

class Accounts {
  public:
    Accounts(store::Store& store, Clock clock, AccountOptions options);

    TenantId create_tenant(std::string_view name, std::string_view status);
    // The tenant of that name, created with `status` when there is none.
    TenantId ensure_tenant(std::string_view name, std::string_view status);

    std::optional<TenantRecord> tenant_named(std::string_view name);
    bool user_exists(std::string_view username);

    // Throws Failure::invalid for a taken username or invalid fields.
    UserId create_user(const NewUser& user);
    // Creates the user unless the username exists; returns whether it was created. Existing users
    // are never changed.
    bool create_user_if_absent(const NewUser& user);

    // Checks the password and issues a token. Wrong credentials: Failure::invalid; too many recent failures
    // for this username or from this address: Failure::too_many saying when to retry. Both a sign-in
    // and wrong credentials are recorded in the audit trail; a throttled attempt is not, so that a
    // flood of attempts cannot flood the trail.
    SignedIn sign_in(std::string_view username, std::string_view password, const audit::Origin& origin);

    // The caller behind a token, or nullopt when the token is unknown, revoked or expired.
    std::optional<auth::Caller> authenticate(std::string_view token);

    // Checks the old password, stores the new one, revokes every token of the user and returns a
    // fresh one.
    std::string change_password(const auth::Caller& caller, std::string_view old_password,
                                std::string_view new_password);

    Profile profile(const auth::Caller& caller);

    // The tenant's status for a tenant user; none for a platform user.
    std::optional<std::string> company_status(const auth::Caller& caller);

    // Whose sign-ins grant nothing: disabled tenants (all their staff) and disabled accounts, by id.
    struct Disabled {
        std::set<std::int64_t> tenants;
        std::set<std::int64_t> users;
    };
    Disabled disabled();

    // Removes tokens that have expired (a scheduled job).
    void prune_expired_tokens();

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }
    std::string issue_token(Database& db, UserId user, std::int64_t at);

    store::Store& store_;
    Clock clock_;
    AccountOptions options_;
    auth::PasswordHasher hasher_;
    auth::LoginThrottle throttle_;
    audit::AuditTrail audit_;
};

} // namespace corvana::server::accounts
