/*
 * Creates tenants and users, checks passwords at sign-in, and turns the token it handed out back
 * into a caller on later requests. Database work runs in callbacks given to store_.read or
 * store_.write, and the slow password hashing is kept outside them. Tokens go into the store as
 * SHA-256 digests, so the plain token is found just in the value returned. Sign-in passes the
 * throttle, the password check, the user's and the tenant's state and the token write in that
 * order, and a completed one ends in the audit trail. Broken rules are thrown as DomainError, also
 * from inside a callback.
 */
#include "accounts/accounts.hpp"

#include "auth/random.hpp"
#include "domain_error.hpp"
#include "utf8.hpp"

#include <algorithm>

namespace corvana::server::accounts {

namespace {

// Characters, not bytes: "密码" is two.
std::size_t utf8_length(std::string_view text) {
    // In UTF-8 the second and later bytes of a character have the form 10xxxxxx. Masking with 0xC0
    // leaves 0x80 for those, so only first bytes are counted: "密码" has six bytes, four of them
    // skipped.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void check_new_password(std::string_view password) {
    const auto length = utf8_length(password);
    // Both limits are inclusive: 6 and 128 characters pass, 5 and 129 do not.
    if (length < min_password_length) {
        throw DomainError(Failure::invalid, "新密码至少 6 位");
    }
    if (length > max_password_length) {
        throw DomainError(Failure::invalid, "新密码不能超过 128 位");
    }
}

void check_new_user(const NewUser& user) {
    const auto length = utf8_length(user.username);
    if (length == 0 || length > max_username_length ||
        user.username.find_first_of(" \t\r\n") != std::string::npos) {
        throw DomainError(Failure::invalid, "账号须为 1 到 64 个字符，且不含空白");
    }
    // Compares two booleans, so both mismatches are caught: a superadmin with a tenant, and an
    // agent or admin without one. The users table has the same CHECK, but a constraint error from
    // there would be reported by create_user as a taken username.
    if ((user.role == Role::superadmin) != !user.tenant_id) {
        throw DomainError(Failure::invalid, "只有超级管理员不属于任何企业");
    }
    check_new_password(user.password);
}

constexpr const char* wrong_credentials = "账号或密码错误";
constexpr const char* tenant_disabled = "企业已停用，无法登录";
constexpr const char* user_disabled = "账号已停用，无法登录";

} // namespace

// The match is exact, including case: "enabled" is a status, "Enabled" is not.
bool is_tenant_status(std::string_view status) {
    return std::find(std::begin(tenant_statuses), std::end(tenant_statuses), status) !=
           std::end(tenant_statuses);
}

// The throttle and the audit trail are given clock_, because the parameter has been moved from by
// then. This relies on clock_ being declared before them in the class, since members are
// initialised in declaration order.
Accounts::Accounts(store::Store& store, Clock clock, AccountOptions options)
    : store_(store), clock_(std::move(clock)), options_(options), hasher_(options.password_cost),
      throttle_(store, options.throttle, clock_), audit_(store, clock_) {
    // issue_token asks to keep one token fewer than this, so 0 would become -1. With 1, no older
    // token is kept beside the new one.
    options_.tokens_per_user = std::max(options_.tokens_per_user, 1);
}

TenantId Accounts::create_tenant(std::string_view name, std::string_view status) {
    // The tenants table puts no CHECK on status, so an unknown word has to be stopped here.
    if (!is_tenant_status(status)) {
        throw DomainError(Failure::invalid, "企业状态无效");
    }
    return store_.write([&](Database& db) { return insert_tenant(db, name, status, now()); });
}

TenantId Accounts::ensure_tenant(std::string_view name, std::string_view status) {
    if (!is_tenant_status(status)) {
        throw DomainError(Failure::invalid, "企业状态无效");
    }
    // Tenant names have no UNIQUE constraint, so a second insert would not fail; the lookup and
    // the insert therefore share one write. An existing tenant keeps its own status, whatever was
    // passed.
    return store_.write([&](Database& db) {
        const auto existing = find_tenant_by_name(db, name);
        return existing ? existing->id : insert_tenant(db, name, status, now());
    });
}

std::optional<TenantRecord> Accounts::tenant_named(std::string_view name) {
    return store_.read([&](Database& db) { return find_tenant_by_name(db, name); });
}

bool Accounts::user_exists(std::string_view username) {
    return store_.read([&](Database& db) { return find_user_by_username(db, username).has_value(); });
}

UserId Accounts::create_user(const NewUser& user) {
    check_new_user(user);
    const auto hash = hasher_.hash(user.password);
    try {
        return store_.write([&](Database& db) {
            return insert_user(db, {user.tenant_id, user.username, hash, user.role, user.nickname}, now());
        });
    } catch (const store::DatabaseError& error) {
        // The UNIQUE username column decides who wins when two requests create the same name; the
        // loser's constraint error becomes a message for the client. Other database errors go on
        // unchanged.
        if (error.is_constraint()) {
            throw DomainError(Failure::invalid, "账号已存在");
        }
        throw;
    }
}

bool Accounts::create_user_if_absent(const NewUser& user) {
    // Looking first spares the hash for a user who exists. It also means that the other fields are
    // not validated then: a three-character password for an existing user gives false, not an
    // error.
    if (user_exists(user.username)) {
        return false;
    }
    try {
        create_user(user);
    } catch (const DomainError&) {
        // Taken in the meantime: still "present, left alone". Invalid fields are reported.
        if (user_exists(user.username)) {
            return false;
        }
        throw;
    }
    return true;
}

// Must run inside the caller's write, since it prunes and inserts through the same `db`. With the
// default of 20, pruning leaves at most 19 and the insert makes 20. Both times derive from `at`,
// so the default lifetime ends exactly 604800 seconds after it.
std::string Accounts::issue_token(Database& db, UserId user, std::int64_t at) {
    // Make room first, so that the token handed out is never the one pruned.
    prune_tokens_of(db, user, at, options_.tokens_per_user - 1);
    auto token = auth::new_token();
    insert_token(db, auth::sha256(token), user, at, at + options_.token_ttl.count());
    return token;
}

SignedIn Accounts::sign_in(std::string_view username, std::string_view password,
                           const audit::Origin& origin) {
    const auto client_address = origin.ip;
    if (username.empty() || password.empty()) {
        throw DomainError(Failure::invalid, "请输入账号和密码");
    }
    // Asked before the lookup and the hash, so a blocked attempt costs neither, and even the right
    // password is refused until the wait is over.
    if (const auto wait = throttle_.retry_after(username, client_address)) {
        throw DomainError::too_many("登录失败次数过多，请稍后再试", *wait);
    }

    // For an unknown name, verify_nothing does its work and the comma operator discards its result
    // for false. Together with the shared error message, this keeps the answer from telling
    // whether the username exists.
    const auto user = store_.read([&](Database& db) { return find_user_by_username(db, username); });
    // The slow hash runs outside the store's lock.
    const bool matches = user ? auth::PasswordHasher::verify(user->password_hash, password)
                              : (hasher_.verify_nothing(password), false);

    audit::AuditEntry entry;
    entry.module = "auth";
    entry.action = audit::Action::login;
    entry.path = std::string(origin.path);
    entry.ip = std::string(client_address);
    if (!matches) {
        throttle_.record_failure(username, client_address);
        // The name as typed, since it may belong to no one; the tenant tells its administrators
        // that someone is trying their user's password.
        entry.tenant_id = user ? user->tenant_id : std::nullopt;
        // The typed name has passed no length check at this point, so it is cut before being
        // stored.
        entry.username = utf8_prefix(username, max_username_length);
        entry.detail = "登录失败";
        audit_.record(std::move(entry));
        throw DomainError(Failure::invalid, wrong_credentials);
    }
    // The password was right, so this counts as a success even if a disabled account or tenant
    // stops the sign-in below. Checking those states only now means that they are revealed just to
    // someone who knows the password.
    throttle_.record_success(username);
    if (!user->active) {
        throw DomainError(Failure::forbidden, user_disabled);
    }

    auto signed_in = store_.write([&](Database& db) {
        std::optional<std::string> status;
        if (user->tenant_id) {
            const auto tenant = find_tenant(db, *user->tenant_id);
            status = tenant ? std::optional(tenant->status) : std::nullopt;
        }
        // An empty optional never equals the text, so platform users pass. "pending" and "expired"
        // tenants pass too; their status is returned with the token for the client to act on.
        if (status == "disabled") {
            throw DomainError(Failure::forbidden, tenant_disabled);
        }
        const auto at = now();
        auto token = issue_token(db, user->id, at);
        set_last_login(db, user->id, at);
        return SignedIn{std::move(token),
                        auth::Caller{user->id, user->tenant_id, user->role, user->username, user->nickname},
                        std::move(status)};
    });
    // Filled in and recorded after the write has returned, so a sign-in that was refused or failed
    // to store its token is not recorded as successful.
    entry.tenant_id = user->tenant_id;
    entry.user_id = user->id;
    entry.username = user->username;
    entry.role = std::string(auth::to_string(user->role));
    entry.detail = "登录成功";
    audit_.record(std::move(entry));
    return signed_in;
}

std::optional<auth::Caller> Accounts::authenticate(std::string_view token) {
    if (token.empty()) {
        return std::nullopt;
    }
    const auto digest = auth::sha256(token);
    return store_.read([&](Database& db) { return find_caller_by_token(db, digest, now()); });
}

std::string Accounts::change_password(const auth::Caller& caller, std::string_view old_password,
                                      std::string_view new_password) {
    const auto user = store_.read([&](Database& db) { return find_user(db, caller.user_id); });
    if (!user) {
        throw DomainError(Failure::unauthenticated, "登录已失效，请重新登录");
    }
    if (old_password.empty() || !auth::PasswordHasher::verify(user->password_hash, old_password)) {
        throw DomainError(Failure::invalid, "原密码错误");
    }
    check_new_password(new_password);
    const auto hash = hasher_.hash(new_password);
    // One write covers all three steps, and their order matters: issuing the token before the
    // deletion would revoke the fresh one as well.
    return store_.write([&](Database& db) {
        set_password_hash(db, user->id, hash);
        delete_tokens_of(db, user->id);
        return issue_token(db, user->id, now());
    });
}

Profile Accounts::profile(const auth::Caller& caller) {
    return store_.read([&](Database& db) {
        auto user = find_user(db, caller.user_id);
        if (!user) {
            throw DomainError(Failure::unauthenticated, "登录已失效，请重新登录");
        }
        // The tenant is looked up before the user record is moved into the result, as the lookup
        // needs its tenant_id.
        auto tenant = user->tenant_id ? find_tenant(db, *user->tenant_id) : std::nullopt;
        return Profile{std::move(*user), std::move(tenant)};
    });
}

// Reads the store on each call, so a status changed since sign-in is seen. A tenant that is no
// longer found also gives none.
std::optional<std::string> Accounts::company_status(const auth::Caller& caller) {
    if (!caller.tenant_id) {
        return std::nullopt;
    }
    return store_.read([&](Database& db) -> std::optional<std::string> {
        const auto tenant = find_tenant(db, *caller.tenant_id);
        return tenant ? std::optional(tenant->status) : std::nullopt;
    });
}

Accounts::Disabled Accounts::disabled() {
    return store_.read([](Database& db) { return Disabled{disabled_tenants(db), disabled_users(db)}; });
}

void Accounts::prune_expired_tokens() {
    store_.write([&](Database& db) { delete_expired_tokens(db, now()); });
}

} // namespace corvana::server::accounts
