/*
 * Checks how command-line options and environment variables turn into the server's settings. The
 * tests go through the local parse helper, which hands parse_settings a map in place of the
 * process environment, so the machine's own variables have no influence. A result carries
 * settings, an error text or the help flag, and the tables pin down which one comes back for which
 * input. Options win over the environment, and the environment wins over the defaults.
 */
#include "settings.hpp"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace corvana::server {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// The lookup keeps two cases apart: a name missing from the map gives nullopt, while a name set to
// "" gives an empty string. The tests for empty variables rely on that difference. The transparent
// std::less<> lets find take the string_view directly.
SettingsResult parse(std::vector<std::string_view> args, const Env& env = {}) {
    return parse_settings(args, [&env](std::string_view name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional{it->second};
    });
}

// Precedence is settled for each setting on its own: in "option over environment" only the listen
// address is given, and the data directory still falls back to "data".
TEST(SettingsTest, OptionsBeatEnvironmentBeatsDefaults) {
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        Env env;
        std::string host;
        std::uint16_t port;
        std::string data_dir;
    };
    // Ports 0 and 65535 are both accepted as the ends of the range. An IPv6 address needs brackets
    // to set its port apart, and they are dropped from the host: "[::1]:8080" gives "::1" and
    // 8080. The name "localhost" is stored as 127.0.0.1.
    const Case cases[] = {
        {"defaults", {}, {}, "127.0.0.1", 8000, "data"},
        {"options", {"--listen", "0.0.0.0:9000", "--data-dir", "/srv/cv"}, {}, "0.0.0.0", 9000, "/srv/cv"},
        {"options with =", {"--listen=127.0.0.1:0", "--data-dir=d"}, {}, "127.0.0.1", 0, "d"},
        {"environment",
         {},
         {{"CORVANA_LISTEN", "127.0.0.2:7000"}, {"CORVANA_DATA_DIR", "/tmp/x"}},
         "127.0.0.2",
         7000,
         "/tmp/x"},
        {"option over environment",
         {"--listen", "127.0.0.1:1"},
         {{"CORVANA_LISTEN", "127.0.0.2:2"}},
         "127.0.0.1",
         1,
         "data"},
        {"empty environment ignored",
         {},
         {{"CORVANA_LISTEN", ""}, {"CORVANA_DATA_DIR", ""}},
         "127.0.0.1",
         8000,
         "data"},
        {"ipv6", {"--listen", "[::1]:8080"}, {}, "::1", 8080, "data"},
        {"localhost", {"--listen", "localhost:65535"}, {}, "127.0.0.1", 65535, "data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse(c.args, c.env);
        // ASSERT rather than EXPECT, because the lines below dereference the optional. The
        // parser's own message is printed to explain a failure.
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->host, c.host);
        EXPECT_EQ(result.settings->port, c.port);
        EXPECT_EQ(result.settings->data_dir, c.data_dir);
    }
}

TEST(SettingsTest, UploadDirectory) {
    struct Case {
        std::vector<std::string_view> args;
        Env env;
        // Empty means that no directory was named. This differs from an empty path, which
        // RejectsBadInput shows is refused as `--upload-dir=`.
        std::optional<std::filesystem::path> upload_dir;
    };
    const Case cases[] = {
        {{"--data-dir", "/srv/cv"}, {}, std::nullopt}, // the data directory's, chosen by the services
        {{"--upload-dir", "/mnt/shared"}, {}, "/mnt/shared"},
        {{}, {{"CORVANA_UPLOAD_DIR", "/mnt/env"}}, "/mnt/env"},
        {{"--upload-dir=/mnt/a"}, {{"CORVANA_UPLOAD_DIR", "/mnt/env"}}, "/mnt/a"},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.args, c.env);
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->upload_dir, c.upload_dir);
    }
}

// The database follows the data directory unless it is named: with --data-dir /srv/cv the URL
// becomes sqlite:/srv/cv/corvana.db. A named URL comes back unchanged, under either the
// postgresql: or the postgres: scheme.
TEST(SettingsTest, TheDatabaseIsTheDataDirectorysFileUnlessNamed) {
    const struct {
        const char* name;
        std::vector<std::string_view> args;
        Env env;
        std::string url;
    } cases[] = {
        {"default", {}, {}, "sqlite:data/corvana.db"},
        {"beside the data directory", {"--data-dir", "/srv/cv"}, {}, "sqlite:/srv/cv/corvana.db"},
        {"an SQLite file", {"--database", "sqlite:/var/lib/cv.db"}, {}, "sqlite:/var/lib/cv.db"},
        {"PostgreSQL",
         {"--database=postgresql://corvana@db.internal/corvana"},
         {},
         "postgresql://corvana@db.internal/corvana"},
        {"from the environment",
         {},
         {{"CORVANA_DATABASE", "postgres:///corvana?host=/run/pg"}},
         "postgres:///corvana?host=/run/pg"},
        {"option over environment",
         {"--database", "sqlite:here.db"},
         {{"CORVANA_DATABASE", "postgresql:///corvana"}},
         "sqlite:here.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse(c.args, c.env);
        ASSERT_TRUE(result.settings) << result.error;
        // The URL is worked out by database_url from the finished settings, so a default and a
        // named database are compared through the same call.
        EXPECT_EQ(database_url(*result.settings), c.url);
    }
}

TEST(SettingsTest, TrustedProxies) {
    EXPECT_TRUE(parse({}, {}).settings->trusted_proxies.empty());
    EXPECT_EQ(parse({"--trusted-proxy", "127.0.0.1", "--trusted-proxy=::ffff:10.0.0.2"}, {})
                  .settings->trusted_proxies,
              (std::vector<std::string>{"127.0.0.1", "10.0.0.2"}));
    // The variable holds one comma-separated list, and the space after the comma is not part of
    // the address.
    EXPECT_EQ(parse({}, {{"CORVANA_TRUSTED_PROXIES", "10.0.0.1, ::1"}}).settings->trusted_proxies,
              (std::vector<std::string>{"10.0.0.1", "::1"}));
}

TEST(SettingsTest, RejectsBadInput) {
    struct Case {
        std::vector<std::string_view> args;
        Env env;
    };
    // Each case is wrong in one way. Port 65536 is one past the largest, and ::1:80 lacks the
    // brackets that would separate address and port. An origin may not carry a path, and one bad
    // origin refuses the whole list. Flags such as --demo take no value, while --seed needs one.
    // Tenant numbers start at 1 and lifetimes must be positive. The two secret keys fail on length
    // (63 characters) and on a non-hexadecimal last character.
    const Case cases[] = {
        {{"--listen", "8000"}, {}},
        {{"--listen", "127.0.0.1:"}, {}},
        {{"--listen", "127.0.0.1:65536"}, {}},
        {{"--listen", "127.0.0.1:80x"}, {}},
        {{"--listen", "example.com:80"}, {}},
        {{"--listen", "::1:80"}, {}},
        {{"--listen"}, {}},
        {{"--data-dir="}, {}},
        {{"--upload-dir="}, {}},
        {{"--trusted-proxy", "proxy.internal"}, {}},
        {{"--port", "80"}, {}},
        {{}, {{"CORVANA_LISTEN", "nowhere"}}},
        {{"--seed"}, {}},
        {{"--cors-origin", "*"}, {}},
        {{"--cors-origin", "https://example.com/admin"}, {}},
        {{}, {{"CORVANA_CORS_ORIGINS", "https://ok.example, nonsense"}}},
        {{"--token-ttl", "0"}, {}},
        {{"--token-ttl", "7w"}, {}},
        {{"--token-ttl", "-1h"}, {}},
        {{}, {{"CORVANA_TOKEN_TTL", "soon"}}},
        {{"--demo=yes"}, {}},
        {{"--default-tenant", "0"}, {}},
        {{"--default-tenant", "演示企业"}, {}},
        {{}, {{"CORVANA_DEFAULT_TENANT", "-3"}}},
        {{"--sms-provider", "aliyun"}, {}},
        {{"--database", "corvana.db"}, {}},
        {{"--database=sqlite:"}, {}},
        {{"--database", "mysql://db/corvana"}, {}},
        {{}, {{"CORVANA_DATABASE", "/srv/corvana.db"}}},
        {{"--llm-base-url", "dashscope.aliyuncs.com/v1"}, {}},
        {{"--llm-base-url=ftp://llm.example.com"}, {}},
        {{"--llm-base-url"}, {}},
        {{"--llm-model", " "}, {}},
        {{"--allow-private-outbound=yes"}, {}},
        {{}, {{"CORVANA_SECRET_KEY", std::string(63, 'a')}}},
        {{}, {{"CORVANA_SECRET_KEY", std::string(63, 'a') + "x"}}},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.args, c.env);
        // A refusal has three marks: no settings, a message to show, and no help flag, so a caller
        // can tell it from a request for help.
        EXPECT_FALSE(result.settings);
        EXPECT_FALSE(result.error.empty());
        EXPECT_FALSE(result.help);
    }
}

TEST(SettingsTest, AccountAndCrossOriginOptions) {
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        Env env;
        std::vector<std::string> cors_origins;
        // hours converts to seconds without loss, so the table can use whichever unit reads best;
        // the default of seven days is 604,800 seconds.
        std::chrono::seconds token_ttl;
        bool demo;
    };
    using std::chrono::hours;
    using std::chrono::seconds;
    const Case cases[] = {
        {"defaults", {}, {}, {}, hours(24 * 7), false},
        {"repeated origins, normalised",
         {"--cors-origin", "https://Console.Example.com/", "--cors-origin=http://127.0.0.1:5173"},
         {},
         {"https://console.example.com", "http://127.0.0.1:5173"},
         hours(24 * 7),
         false},
        {"origins from the environment",
         {},
         {{"CORVANA_CORS_ORIGINS", " https://a.example ,https://b.example,"}},
         {"https://a.example", "https://b.example"},
         hours(24 * 7),
         false},
        {"option origins replace the environment's",
         {"--cors-origin", "https://a.example"},
         {{"CORVANA_CORS_ORIGINS", "https://b.example"}},
         {"https://a.example"},
         hours(24 * 7),
         false},
        {"lifetime in hours", {"--token-ttl", "12h", "--demo"}, {}, {}, hours(12), true},
        {"lifetime in plain seconds", {"--token-ttl=90"}, {}, {}, seconds(90), false},
        {"lifetime from the environment", {}, {{"CORVANA_TOKEN_TTL", "30m"}}, {}, seconds(1800), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse(c.args, c.env);
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->cors_origins, c.cors_origins);
        EXPECT_EQ(result.settings->token_ttl, c.token_ttl);
        EXPECT_EQ(result.settings->demo, c.demo);
    }

    // Combines both sources in one call: the seed file comes from an option and the demo password
    // from a variable, and neither displaces the other.
    const auto seeded = parse({"--seed", "accounts.json"}, {{"CORVANA_DEMO_PASSWORD", "from-env"}});
    ASSERT_TRUE(seeded.settings);
    EXPECT_EQ(seeded.settings->seed_file, std::filesystem::path("accounts.json"));
    EXPECT_EQ(seeded.settings->demo_password, "from-env");
}

TEST(SettingsTest, ThePlatformModelAndTheOutboundGuard) {
    const struct {
        const char* name;
        std::vector<std::string_view> args;
        Env env;
        std::optional<std::string> base_url;
        std::optional<std::string> model;
        std::optional<std::string> api_key;
        // Off unless the flag is given; the last case shows it set together with a private address
        // as the base URL.
        bool allow_private_outbound;
    } cases[] = {
        {"none by default", {}, {}, std::nullopt, std::nullopt, std::nullopt, false},
        {"all three",
         {"--llm-base-url", "https://llm.example.com/v1", "--llm-model=qwen-max"},
         {{"CORVANA_LLM_API_KEY", "sk-platform"}},
         "https://llm.example.com/v1",
         "qwen-max",
         "sk-platform",
         false},
        {"an on-premise model",
         {"--llm-base-url=http://10.0.0.5:8000/v1", "--allow-private-outbound"},
         {{"CORVANA_LLM_API_KEY", ""}},
         "http://10.0.0.5:8000/v1",
         std::nullopt,
         std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse(c.args, c.env);
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->llm_base_url, c.base_url);
        EXPECT_EQ(result.settings->llm_model, c.model);
        EXPECT_EQ(result.settings->llm_api_key, c.api_key);
        EXPECT_EQ(result.settings->allow_private_outbound, c.allow_private_outbound);
    }
}

TEST(SettingsTest, TheSecretKeyComesFromTheEnvironmentOnly) {
    // 64 hexadecimal digits, upper and lower case mixed on purpose: the key must come back exactly
    // as written, with no change of case.
    const std::string key = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
    EXPECT_EQ(parse({}, {}).settings->secret_key, std::nullopt);
    EXPECT_EQ(parse({}, {{"CORVANA_SECRET_KEY", key}}).settings->secret_key, key);
    EXPECT_FALSE(parse({"--secret-key", key}).settings) << "a key on the command line shows in ps";
}

TEST(SettingsTest, KeysAreNeverPrinted) {
    const std::string usage_text{usage()};
    // The names of options and variables belong in the help text; only their values must stay out
    // of what is printed.
    for (const auto* option : {"--llm-base-url", "--llm-model", "--allow-private-outbound",
                               "CORVANA_LLM_API_KEY", "CORVANA_SECRET_KEY"}) {
        EXPECT_NE(usage_text.find(option), std::string::npos) << option;
    }
    // The base URL causes this refusal while both keys are set correctly, so the message must not
    // carry along other values from the environment.
    const auto refused = parse({"--llm-base-url", "ftp://x"}, {{"CORVANA_LLM_API_KEY", "sk-do-not-print"},
                                                               {"CORVANA_SECRET_KEY", std::string(64, 'e')}});
    EXPECT_EQ(refused.error.find("sk-do-not-print"), std::string::npos);
    // Here the key itself is refused, the case where quoting the offending value in the message
    // would expose it.
    const auto bad_key = parse({}, {{"CORVANA_SECRET_KEY", "secret-but-not-hex"}});
    ASSERT_FALSE(bad_key.settings);
    EXPECT_EQ(bad_key.error.find("secret-but-not-hex"), std::string::npos) << bad_key.error;
}

TEST(SettingsTest, VisitorServiceOptions) {
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        Env env;
        std::optional<std::int64_t> default_tenant;
        const char* sms_provider;
    };
    // --demo changes the default of another setting: the SMS provider becomes "demo" instead of
    // "none". An explicit --sms-provider=none still wins, so that default must be filled in only
    // when no provider was named.
    const Case cases[] = {
        {"defaults", {}, {}, std::nullopt, "none"},
        {"demo brings the demo SMS provider", {"--demo"}, {}, std::nullopt, "demo"},
        {"unless told otherwise", {"--demo", "--sms-provider=none"}, {}, std::nullopt, "none"},
        {"options", {"--default-tenant", "3", "--sms-provider", "demo"}, {}, 3, "demo"},
        {"environment", {}, {{"CORVANA_DEFAULT_TENANT", "7"}, {"CORVANA_SMS_PROVIDER", "demo"}}, 7, "demo"},
        {"options win", {"--default-tenant=2"}, {{"CORVANA_DEFAULT_TENANT", "7"}}, 2, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse(c.args, c.env);
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->default_tenant, c.default_tenant);
        EXPECT_EQ(result.settings->sms_provider, c.sms_provider);
    }
}

TEST(SettingsTest, HelpWinsOverEverythingElse) {
    // The bad --listen value comes first, yet the result is help and not an error, so a mistake
    // found earlier must not stop the search for --help.
    const auto result = parse({"--listen", "bad", "--help"});
    EXPECT_TRUE(result.help);
    EXPECT_FALSE(result.settings);
}

} // namespace
} // namespace corvana::server
