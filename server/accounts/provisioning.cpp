/*
 * Creates accounts from a JSON seed or from a fixed list of demo users, and words the notice about
 * the latter. Seeding walks the parsed JSON, creates what is missing through Accounts and counts
 * the outcome in a SeedReport. The first bad entry ends it with an exception, while entries before
 * it stay created, because each is written separately. The demo path first finds the missing
 * accounts, then saves generated passwords, and only then creates the users. Both can be repeated,
 * since existing users are skipped.
 */
#include "accounts/provisioning.hpp"

#include "auth/random.hpp"
#include "domain_error.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvana::server::accounts {

namespace {

using nlohmann::json;

// The helpers rely on this not returning: `member`, for one, dereferences its iterator right after
// the check.
[[noreturn]] void bad_seed(const std::string& message) {
    throw std::runtime_error("seed: " + message);
}

// The result refers into `object`, which must outlive it. `where` opens the error text, as in:
// tenant X has no "name".
const json& member(const json& object, const char* name, const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end()) {
        bad_seed(where + " has no \"" + name + "\"");
    }
    return *it;
}

// The fallback stands in only for an absent member. One that is present but null or a number is
// still an error, and without a fallback an absent one is reported by `member`.
std::string text_member(const json& object, const char* name, const std::string& where,
                        std::optional<std::string> fallback = std::nullopt) {
    const auto it = object.find(name);
    if (it == object.end() && fallback) {
        return *fallback;
    }
    const auto& value = member(object, name, where);
    if (!value.is_string()) {
        bad_seed(where + ": \"" + name + "\" must be a string");
    }
    return value.get<std::string>();
}

// An absent array counts as empty, so callers can loop over the result directly. The empty one is
// static because a reference to it is returned.
const json& array_member(const json& object, const char* name, const std::string& where) {
    static const json empty = json::array();
    const auto it = object.find(name);
    if (it == object.end()) {
        return empty;
    }
    if (!it->is_array()) {
        bad_seed(where + ": \"" + name + "\" must be an array");
    }
    return *it;
}

// Turns a refusal such as a too short password into a seed error naming the user. Other
// exceptions, such as database errors, pass through.
void add_user(Accounts& accounts, const NewUser& user, SeedReport& report) {
    try {
        if (accounts.create_user_if_absent(user)) {
            ++report.users_created;
        } else {
            ++report.users_present;
        }
    } catch (const DomainError& error) {
        bad_seed("user " + user.username + ": " + std::string(error.message()));
    }
}

void write_credentials(const std::filesystem::path& file,
                       const std::vector<std::pair<DemoAccount, std::string>>& accounts) {
    // O_APPEND keeps the passwords saved by earlier runs, and O_NOFOLLOW makes the call fail when
    // the file name is a symbolic link. The mode 0600 applies only if the file is created now,
    // which is why fchmod follows.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
    }
    std::string text;
    for (const auto& [account, password] : accounts) {
        text += account.username + "\t" + std::string(auth::to_string(account.role)) + "\t" + password + "\n";
    }
    // An older file may have been made readable to others: take that back first.
    bool ok = ::fchmod(fd, 0600) == 0;
    // One call may take only part of the text: if 60 of 100 bytes are written, the next call
    // starts at byte 60 with 40 left. A result of 0 or less ends the loop as a failure.
    for (std::size_t written = 0; ok && written < text.size();) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        ok = n > 0;
        written += ok ? static_cast<std::size_t>(n) : 0;
    }
    // close stands first in the condition so that it runs even after a failed write; its own
    // failure counts too. The exception comes only after the descriptor is released.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace

SeedReport apply_seed_file(Accounts& accounts, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        bad_seed("cannot read " + file.string());
    }
    std::stringstream text;
    text << in.rdbuf();
    // With the last argument false, the parser returns a discarded value for bad JSON instead of
    // throwing, so the error can name the file.
    auto seed = json::parse(text.str(), nullptr, false);
    if (seed.is_discarded()) {
        bad_seed(file.string() + " is not valid JSON");
    }
    return apply_seed(accounts, seed);
}

SeedReport apply_seed(Accounts& accounts, const json& seed) {
    if (!seed.is_object()) {
        bad_seed("the file must hold a JSON object");
    }
    SeedReport report;
    for (const auto& entry : array_member(seed, "superadmins", "the seed")) {
        const std::string where = "a superadmin";
        if (!entry.is_object()) {
            bad_seed(where + " must be an object");
        }
        add_user(accounts,
                 {std::nullopt, text_member(entry, "username", where), text_member(entry, "password", where),
                  Role::superadmin, text_member(entry, "nickname", where, "")},
                 report);
    }
    for (const auto& tenant : array_member(seed, "tenants", "the seed")) {
        if (!tenant.is_object()) {
            bad_seed("a tenant must be an object");
        }
        const auto name = text_member(tenant, "name", "a tenant");
        const std::string where = "tenant " + name;
        const auto status = text_member(tenant, "status", where, "enabled");
        // Checked here because ensure_tenant would throw a DomainError, which nothing in this
        // function turns into a seed error. An unknown status is refused even for a tenant that
        // already exists.
        if (!is_tenant_status(status)) {
            bad_seed(where + ": unknown status " + status);
        }
        // ensure_tenant does not tell whether it created anything, so this is asked beforehand. A
        // tenant named twice in the seed is counted once.
        const auto existed = accounts.tenant_named(name).has_value();
        const auto tenant_id = accounts.ensure_tenant(name, status);
        report.tenants_created += existed ? 0 : 1;
        for (const auto& user : array_member(tenant, "users", where)) {
            if (!user.is_object()) {
                bad_seed(where + ": a user must be an object");
            }
            const auto username = text_member(user, "username", where + ", a user");
            const auto role = auth::role_from_string(text_member(user, "role", where + ", user " + username));
            // A superadmin belongs to no tenant, so that role is valid only in the "superadmins"
            // array.
            if (!role || *role == Role::superadmin) {
                bad_seed(where + ", user " + username + ": role must be agent or admin");
            }
            add_user(accounts,
                     {tenant_id, username, text_member(user, "password", where + ", user " + username), *role,
                      text_member(user, "nickname", where + ", user " + username, "")},
                     report);
        }
    }
    return report;
}

// The list is built once and keeps its addresses, which demo_notice compares to find the last
// account.
const std::vector<DemoAccount>& demo_accounts() {
    static const std::vector<DemoAccount> accounts{
        {"platform-root", Role::superadmin, "平台运营"},
        {"demo-admin", Role::admin, "演示管理员"},
        {"demo-agent1", Role::agent, "演示坐席一"},
        {"demo-agent2", Role::agent, "演示坐席二"},
    };
    return accounts;
}

DemoOutcome provision_demo(Accounts& accounts, const std::filesystem::path& data_dir,
                           const std::optional<std::string>& password) {
    DemoOutcome outcome;
    outcome.password_from_environment = password.has_value();
    outcome.credentials_file = data_dir / demo_credentials_file_name;

    for (const auto& account : demo_accounts()) {
        // Only missing accounts get a password. If demo-agent2 alone is missing, `created` holds
        // one entry and the other three accounts are left as they are.
        if (!accounts.user_exists(account.username)) {
            outcome.created.emplace_back(account, password ? *password : auth::readable_password());
        }
    }
    if (outcome.created.empty()) {
        return outcome;
    }
    // If this throws, no account has been created yet and the next run finds the same ones
    // missing. If a creation below fails instead, the next run appends another line for that
    // username with a newly generated password.
    if (!password) {
        write_credentials(outcome.credentials_file, outcome.created);
    }
    const auto tenant = accounts.ensure_tenant(demo_tenant_name, "enabled");
    for (const auto& [account, secret] : outcome.created) {
        // Gives the platform operator no tenant, as create_user would refuse a superadmin with
        // one.
        const auto tenant_id = account.role == Role::superadmin ? std::nullopt : std::optional(tenant);
        accounts.create_user_if_absent({tenant_id, account.username, secret, account.role, account.nickname});
    }
    return outcome;
}

std::string demo_notice(const DemoOutcome& outcome) {
    std::string text;
    if (outcome.created.empty()) {
        text = "Demo accounts: ";
        for (const auto& account : demo_accounts()) {
            text += account.username + (&account == &demo_accounts().back() ? "" : ", ");
        }
        // With nothing created in this run, the outcome holds no passwords, so the presence of the
        // file decides which place is named.
        text += std::filesystem::exists(outcome.credentials_file)
                    ? "; their passwords are in " + outcome.credentials_file.string() + "\n"
                    : "; they were created with the password in CORVANA_DEMO_PASSWORD\n";
        return text;
    }
    // Names the accounts without repeating the password, unlike the generated ones below, which
    // are printed in full.
    if (outcome.password_from_environment) {
        text = "Demo accounts created with the password in CORVANA_DEMO_PASSWORD:";
        for (const auto& [account, password] : outcome.created) {
            text += " " + account.username;
        }
        return text + "\n";
    }
    text = "Demo accounts created (passwords shown only now; also kept in " +
           outcome.credentials_file.string() + ", readable only by you):\n";
    for (const auto& [account, password] : outcome.created) {
        text += "  " + account.username + "  " + std::string(auth::to_string(account.role)) + "  " +
                password + "\n";
    }
    return text;
}

} // namespace corvana::server::accounts
