#include "settings.hpp"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace corvana::server {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

SettingsResult parse(std::vector<std::string_view> args, const Env& env = {}) {
    return parse_settings(args, [&env](std::string_view name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional{it->second};
    });
}

TEST(SettingsTest, OptionsBeatEnvironmentBeatsDefaults) {
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        Env env;
        std::string host;
        std::uint16_t port;
        std::string data_dir;
    };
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
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->host, c.host);
        EXPECT_EQ(result.settings->port, c.port);
        EXPECT_EQ(result.settings->data_dir, c.data_dir);
    }
}

TEST(SettingsTest, RejectsBadInput) {
    struct Case {
        std::vector<std::string_view> args;
        Env env;
    };
    const Case cases[] = {
        {{"--listen", "8000"}, {}},
        {{"--listen", "127.0.0.1:"}, {}},
        {{"--listen", "127.0.0.1:65536"}, {}},
        {{"--listen", "127.0.0.1:80x"}, {}},
        {{"--listen", "example.com:80"}, {}},
        {{"--listen", "::1:80"}, {}},
        {{"--listen"}, {}},
        {{"--data-dir="}, {}},
        {{"--port", "80"}, {}},
        {{}, {{"CORVANA_LISTEN", "nowhere"}}},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.args, c.env);
        EXPECT_FALSE(result.settings);
        EXPECT_FALSE(result.error.empty());
        EXPECT_FALSE(result.help);
    }
}

TEST(SettingsTest, HelpWinsOverEverythingElse) {
    const auto result = parse({"--listen", "bad", "--help"});
    EXPECT_TRUE(result.help);
    EXPECT_FALSE(result.settings);
}

} // namespace
} // namespace corvana::server
