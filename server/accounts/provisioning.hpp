// Accounts that exist before anyone signs in, without passwords written into the program:
//
// - a seed file (JSON) names platform users, tenants and their users with their passwords; it is
//   applied at every start and only creates what is missing, so existing users keep their passwords;
//
//       {"superadmins": [{"username", "password", "nickname"}],
//        "tenants": [{"name", "status", "users": [{"username", "password", "role", "nickname"}]}]}
//
// - demo accounts for trying the program: a tenant "演示企业" with an administrator and two agents,
//   and a platform operator. Their password is CORVANA_DEMO_PASSWORD when set; otherwise each gets a
//   generated one, shown once on standard output and kept in <data dir>/demo-credentials.txt, which
//   only the owner can read.
#pragma once

#include "accounts/accounts.hpp"

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvana::server::accounts {

struct SeedReport {
    int tenants_created = 0;
    int users_created = 0;
    int users_present = 0;
};

// Throws std::runtime_error naming the problem when the file cannot be read or is not a valid seed.
SeedReport apply_seed_file(Accounts& accounts, const std::filesystem::path& file);
SeedReport apply_seed(Accounts& accounts, const nlohmann::json& seed);

inline constexpr std::string_view demo_tenant_name = "演示企业";
inline constexpr std::string_view demo_credentials_file_name = "demo-credentials.txt";

struct DemoAccount {
    std::string username;
    Role role;
    std::string nickname;
};
// platform-root, demo-admin, demo-agent1, demo-agent2.
const std::vector<DemoAccount>& demo_accounts();

struct DemoOutcome {
    std::vector<std::pair<DemoAccount, std::string>> created; // with the password each was given
    bool password_from_environment = false;
    std::filesystem::path credentials_file;
};

// Creates the demo accounts that are missing. Generated passwords are appended to the credentials
// file (mode 0600) before the accounts are created, so that none is ever lost.
DemoOutcome provision_demo(Accounts& accounts, const std::filesystem::path& data_dir,
                           const std::optional<std::string>& password);

// What to tell the person who started the server: the new passwords once, later only where they are.
std::string demo_notice(const DemoOutcome& outcome);

} // namespace corvana::server::accounts
