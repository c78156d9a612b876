// Start-up settings: command-line options first, then environment variables, then defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server {

struct Settings {
    std::string host = "127.0.0.1"; // an IP address
    std::uint16_t port = 8000;      // 0: any free port
    std::filesystem::path data_dir = "data";
    // Where conversation files are kept; by default "uploads" in the data directory. Several nodes
    // over one database share one directory (a mounted one).
    std::optional<std::filesystem::path> upload_dir;
    // "sqlite:PATH" or a PostgreSQL URI; by default the SQLite file in the data directory (see
    // database_url).
    std::optional<std::string> database;
    // Origins besides the desktop program's that may call /api from a browser, normalised
    // ("https://console.example.com").
    std::vector<std::string> cors_origins;
    // Reverse proxies (plain IP addresses) whose X-Forwarded-For names the client.
    std::vector<std::string> trusted_proxies;
    std::optional<std::filesystem::path> seed_file; // accounts to create at start
    bool demo = false;                              // create the demo tenant and accounts
    std::optional<std::string> demo_password;       // from the environment; never printed
    std::chrono::seconds token_ttl{std::chrono::hours(24 * 7)};
    // The tenant whose service answers a visitor page that names no company; by default the demo
    // tenant with --demo, else the first enabled tenant.
    std::optional<std::int64_t> default_tenant;
    // Where SMS verification codes go: "demo" (written to the log) or "none" (not configured). By
    // default "demo" with --demo, else "none".
    std::string sms_provider;
    // The platform's language model, for tenants without one of their own: an OpenAI-compatible
    // base address and model name (the defaults of llm/model_settings.hpp when not given) and the
    // key from CORVANA_LLM_API_KEY, never printed. No key: no platform model.
    std::optional<std::string> llm_base_url;
    std::optional<std::string> llm_model;
    std::optional<std::string> llm_api_key;
    // Lets outbound calls reach loopback and private addresses: for tests and models run on premises.
    bool allow_private_outbound = false;
    // The key that seals stored credentials (64 hex digits, from CORVANA_SECRET_KEY); by default the
    // key file in the data directory. Never printed.
    std::optional<std::string> secret_key;
};

struct SettingsResult {
    std::optional<Settings> settings; // set when the options were valid and --help was not asked
    bool help = false;
    std::string error;   // set when the options were invalid
    bool routes = false; // --routes: print the access table and stop
};

// Looks up an environment variable; nullopt when it is unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// `args` excludes the program name. Options are those of usage(), also written as --option=value.
SettingsResult parse_settings(std::span<const std::string_view> args, const Environment& environment);

// "127.0.0.1:8000", "[::1]:0", "localhost:8080" -> host and port; nullopt when malformed.
std::optional<std::pair<std::string, std::uint16_t>> parse_listen(std::string_view text);

// "90s", "30m", "12h", "7d" or plain seconds -> a positive duration; nullopt when malformed.
std::optional<std::chrono::seconds> parse_duration(std::string_view text);

// The database the settings name: --database, else "sqlite:" + DATA_DIR/corvana.db.
std::string database_url(const Settings& settings);

std::string_view usage();

} // namespace corvana::server
