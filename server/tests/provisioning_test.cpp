// Accounts made before anyone signs in: the seed file and the demo accounts.
#include "accounts/provisioning.hpp"
#include "auth/random.hpp"
#include "domain_error.hpp"
#include "test_database.hpp"
#include "test_server.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>

namespace corvana::server::accounts {
namespace {

using nlohmann::json;
using testing::fast_services;

// The counts in the first test come from this data: two tenants, and one superadmin plus two users
// plus one user, four accounts in all. The superadmin stands outside the tenants list, and "late"
// has no nickname, so the seed also covers an entry without that field.
const json seed = json::parse(R"({
  "superadmins": [{"username": "root", "password": "root-pass-1", "nickname": "平台运营"}],
  "tenants": [
    {"name": "示例科技", "status": "enabled", "users": [
      {"username": "boss", "password": "boss-pass-1", "role": "admin", "nickname": "管理员小王"},
      {"username": "desk", "password": "desk-pass-1", "role": "agent", "nickname": "客服小李"}]},
    {"name": "过期企业", "status": "expired", "users": [
      {"username": "late", "password": "late-pass-1", "role": "admin"}]}
  ]
})");

// Gives each test its own directory, database and services, so accounts made by one test are
// unknown to the next. The destructor body runs before the members are destroyed, so the directory
// is removed while the database object still exists.
class ProvisioningTest : public ::testing::Test {
  protected:
    ~ProvisioningTest() override { std::filesystem::remove_all(dir); }

    // Static because it initialises `dir`, the first member, when no other member exists yet. The
    // random suffix keeps test processes running at the same time out of each other's directories.
    static std::filesystem::path make_dir() {
        auto path = std::filesystem::temp_directory_path() / ("corvana-provision-" + auth::random_hex(6));
        std::filesystem::create_directories(path);
        return path;
    }

    // Turns a sign-in into a yes or no. Any DomainError counts as a refusal, whatever its reason;
    // another kind of exception passes through and fails the test.
    bool signs_in(std::string_view username, std::string_view password) {
        try {
            services.accounts.sign_in(username, password, {.path = "/api/login", .ip = "test"});
            return true;
        } catch (const DomainError&) {
            return false;
        }
    }

    // The order of these three members matters: C++ initialises them as declared, the database
    // file lies in `dir`, and the services need the database's url. Moving one up would use a
    // member before it is built.
    std::filesystem::path dir = make_dir();
    testing::TestDatabase database{dir / "corvana.db"};
    Services services{database.url(), fast_services()};
};

// Seeds twice with changes in between. The second run must add just the new user and leave the
// changed password and the changed status alone.
TEST_F(ProvisioningTest, SeedCreatesWhatIsMissingAndNeverOverwrites) {
    const auto first = apply_seed(services.accounts, seed);
    EXPECT_EQ(first.tenants_created, 2);
    EXPECT_EQ(first.users_created, 4);
    EXPECT_EQ(first.users_present, 0);
    // The result is kept because its `caller` is what the password change below acts as.
    const auto boss = services.accounts.sign_in("boss", "boss-pass-1", {.path = "/api/login", .ip = "test"});
    EXPECT_EQ(boss.caller.role, Role::admin);
    EXPECT_EQ(boss.caller.nickname, "管理员小王");
    EXPECT_EQ(boss.company_status, "enabled");
    EXPECT_EQ(
        services.accounts.sign_in("late", "late-pass-1", {.path = "/api/login", .ip = "test"}).company_status,
        "expired");
    // A superadmin belongs to no tenant, so there is no company status at all: nullopt rather than
    // an empty text.
    EXPECT_EQ(
        services.accounts.sign_in("root", "root-pass-1", {.path = "/api/login", .ip = "test"}).company_status,
        std::nullopt);

    // The operator changes a password and a tenant's status moves on; a later start seeds again.
    services.accounts.change_password(boss.caller, "boss-pass-1", "boss-pass-2");
    // Without a WHERE clause this expires both tenants, including the one the seed lists as
    // enabled. That difference lets the last check tell whether the second seeding wrote the
    // status back.
    services.store.write([](store::Database& db) { db.execute("UPDATE tenants SET status = 'expired'"); });
    // A copy, since `seed` is const and shared by the tests.
    auto grown = seed;
    grown["tenants"][0]["users"].push_back(
        {{"username", "desk2"}, {"password", "desk-pass-2"}, {"role", "agent"}});
    // The grown seed names five users: the four from the first run are counted as present, and
    // desk2 is the one created.
    const auto second = apply_seed(services.accounts, grown);
    EXPECT_EQ(second.tenants_created, 0);
    EXPECT_EQ(second.users_created, 1);
    EXPECT_EQ(second.users_present, 4);
    // Both checks are needed: the old password failing and the new one working together show that
    // the seed's "boss-pass-1" was not put back.
    EXPECT_FALSE(signs_in("boss", "boss-pass-1"));
    EXPECT_TRUE(signs_in("boss", "boss-pass-2"));
    // desk2 was added to a tenant that already existed. It sees "expired", although the seed still
    // says "enabled", so the stored status won.
    EXPECT_EQ(services.accounts.sign_in("desk2", "desk-pass-2", {.path = "/api/login", .ip = "test"})
                  .company_status,
              "expired");
}

// Each faulty seed must be refused with a message that tells the operator what to mend, so the
// test looks at the text and not just at the exception.
TEST_F(ProvisioningTest, SeedFileProblemsAreNamed) {
    // `message_part` is searched for anywhere in the error text, so the wording around it may
    // change without breaking the test.
    struct Case {
        const char* name;
        std::string text;
        const char* message_part;
    };
    // The rows go from the outside in: text that does not parse, a wrong top-level type, a wrong
    // list, then missing, mistyped or disallowed fields. The last row expects "user u", so a
    // refused password has to be reported with the account it belongs to.
    const Case cases[] = {
        {"not JSON", "{superadmins", "not valid JSON"},
        {"not an object", "[]", "JSON object"},
        {"superadmins not a list", R"({"superadmins": {}})", "must be an array"},
        {"no password", R"({"superadmins": [{"username": "r"}]})", "\"password\""},
        {"number as name", R"({"tenants": [{"name": 5}]})", "\"name\" must be a string"},
        {"unknown status", R"({"tenants": [{"name": "t", "status": "paused"}]})", "unknown status paused"},
        {"superadmin in a tenant",
         R"({"tenants": [{"name": "t", "users": [{"username": "u", "password": "pass-123", "role": "superadmin"}]}]})",
         "role must be agent or admin"},
        {"short password",
         R"({"tenants": [{"name": "t", "users": [{"username": "u", "password": "123", "role": "agent"}]}]})",
         "user u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "seed.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read below. Opening it also truncates the text of the previous
        // case, so one file name serves all rows.
        std::ofstream(file) << c.text;
        try {
            apply_seed_file(services.accounts, file);
            // Reached when nothing was thrown. ADD_FAILURE does not stop the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
        }
    }
    // A path with no file behind it is an error as well, not an empty seed.
    EXPECT_THROW(apply_seed_file(services.accounts, dir / "missing.json"), std::runtime_error);
}

// Reads blank-separated triples of username, role and password and drops the role. Reading stops
// at the first incomplete triple, a repeated username keeps its last password, and a file that
// cannot be opened gives an empty map.
std::map<std::string, std::string> read_credentials(const std::filesystem::path& file) {
    std::map<std::string, std::string> passwords;
    std::ifstream in(file);
    std::string username;
    std::string role;
    std::string password;
    while (in >> username >> role >> password) {
        passwords[username] = password;
    }
    return passwords;
}

// Runs the demo set-up twice on the same directory: first to generate passwords, then to see that
// they are left as they were.
TEST_F(ProvisioningTest, DemoPasswordsAreGeneratedOnceAndKeptPrivate) {
    // With nullopt no password is supplied, so the accounts get generated ones and the credentials
    // file is written.
    const auto outcome = provision_demo(services.accounts, dir, std::nullopt);
    ASSERT_EQ(outcome.created.size(), 4U);
    const auto file = dir / "demo-credentials.txt";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file-type bits that st_mode also carries. What remains must be 0600: the
    // owner may read and write, group and others have no access.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    const auto passwords = read_credentials(file);
    const auto notice = demo_notice(outcome);
    for (const auto* username : {"platform-root", "demo-admin", "demo-agent1", "demo-agent2"}) {
        SCOPED_TRACE(username);
        // An assertion rather than an expectation, because `at` below would throw for a missing
        // username.
        ASSERT_EQ(passwords.count(username), 1U);
        EXPECT_EQ(passwords.at(username).size(), 12U);
        EXPECT_TRUE(signs_in(username, passwords.at(username)));
        // On the run that creates the accounts, the notice shows each password itself; the second
        // run below must not.
        EXPECT_NE(notice.find(passwords.at(username)), std::string::npos);
    }
    EXPECT_EQ(services.accounts
                  .sign_in("demo-agent1", passwords.at("demo-agent1"), {.path = "/api/login", .ip = "t"})
                  .company_status,
              "enabled");
    // Shows that one generated password is not shared by the two agents.
    EXPECT_NE(passwords.at("demo-agent1"), passwords.at("demo-agent2"));

    // A later start creates nothing, keeps the passwords and only says where they are.
    const auto again = provision_demo(services.accounts, dir, std::nullopt);
    EXPECT_TRUE(again.created.empty());
    // Compares whole maps, so an added, lost or regenerated entry would show.
    EXPECT_EQ(read_credentials(file), passwords);
    const auto later = demo_notice(again);
    EXPECT_NE(later.find(file.string()), std::string::npos) << later;
    // The assertions above have found four entries in this map, so the loop really does check
    // passwords.
    for (const auto& [username, password] : passwords) {
        EXPECT_EQ(later.find(password), std::string::npos);
    }
}

// A password supplied by the caller takes the place of generated ones for the demo accounts. The
// caller already knows it, so there must be no credentials file and no mention of it in the
// notice.
TEST_F(ProvisioningTest, DemoPasswordFromTheEnvironmentIsNeitherWrittenNorShown) {
    const auto outcome = provision_demo(services.accounts, dir, std::string("demo-secret-1"));
    EXPECT_EQ(outcome.created.size(), 4U);
    EXPECT_FALSE(std::filesystem::exists(dir / "demo-credentials.txt"));
    EXPECT_EQ(demo_notice(outcome).find("demo-secret-1"), std::string::npos);
    // An administrator and the platform account are both tried, to show that the one password
    // holds inside and outside a tenant.
    EXPECT_TRUE(signs_in("demo-admin", "demo-secret-1"));
    EXPECT_TRUE(signs_in("platform-root", "demo-secret-1"));
}

} // namespace
} // namespace corvana::server::accounts
