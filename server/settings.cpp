/*
 * Turns the command line and the environment into one checked Settings value, or into a reason not
 * to start. parse_settings works in three passes: it collects raw text from the arguments, fills
 * gaps from environment variables, then validates and converts, returning at the first error.
 * Keeping the raw text optional until the last pass is what lets an argument override a variable.
 * The small parsers above it report bad input as nullopt or false, and parse_settings words the
 * message.
 */
#include "settings.hpp"

#include "http/client_address.hpp"
#include "http/cors.hpp"
#include "outbound/http_client.hpp"
#include "store/store.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace corvana::server {

namespace {

// "a, b,,c " -> {"a", "b", "c"}
std::vector<std::string> comma_list(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const auto comma = text.find(',');
        if (const auto item = trim(text.substr(0, comma)); !item.empty()) {
            items.emplace_back(item);
        }
        // A trailing comma is in range too: in "a," the comma is at 1, substr(2) is empty and the
        // loop ends.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return items;
}

// Runs the outbound client's own parser and drops the result, so the check cannot drift from what
// that parser accepts. Exceptions other than OutboundError pass through.
bool is_http_url(const std::string& text) {
    try {
        outbound::parse_url(text);
        return true;
    } catch (const outbound::OutboundError&) {
        return false;
    }
}

// The same condition SecretBox::from_hex_key enforces by throwing; 64 is two digits for each of
// its 32 key bytes, so the two must change together. The cast is needed because isxdigit is
// undefined for negative char values.
bool is_hex_key(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

} // namespace

// Splits HOST:PORT and accepts an IP address or the word localhost; no name is resolved. An IPv6
// address must stand in brackets, since its own colons would make the port ambiguous.
std::optional<std::pair<std::string, std::uint16_t>> parse_listen(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // In "[::1]:8000" the bracket closes at 4, so the host is the 3 characters from 1, "::1",
        // and the port starts at 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }

    std::uint16_t number = 0;
    // Parsing into 16 bits makes 65536 an error and not a wrapped 0, and comparing `end` refuses
    // trailing text such as "80x". Port 0 is let through, as it asks for a free port.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size()) {
        return std::nullopt;
    }
    // Mapped by hand, because make_address reads only numeric addresses.
    if (host == "localhost") {
        return std::pair{std::string("127.0.0.1"), number};
    }
    boost::system::error_code bad;
    const auto address = boost::asio::ip::make_address(std::string(host), bad);
    // "::1:8000" splits at its last colon into "::1" and 8000 and would look valid; the bracket
    // test refuses it. An empty host, as in ":8000", already fails as an address.
    if (bad || (address.is_v6() && !text.starts_with('['))) {
        return std::nullopt;
    }
    // Gives back the address in its standard spelling without brackets, so "[0:0:0:0:0:0:0:1]:80"
    // yields "::1".
    return std::pair{address.to_string(), number};
}

// Reads a positive whole number with an optional unit letter: "90m" is 90 * 60 = 5400 seconds, and
// "3600" is taken as seconds.
std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
    std::int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        default:
            // Zero marks that the last character is no unit letter. It is turned back into 1 below
            // and the character stays in the text, so "3600" keeps its last digit, and "10x" fails
            // later as a number.
            unit = 0;
        }
        if (unit != 0) {
            text.remove_suffix(1);
        } else {
            unit = 1;
        }
    }
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    constexpr std::int64_t ten_years = std::int64_t{10} * 366 * 86400;
    // The limit is divided by the unit before anything is multiplied, so the product below cannot
    // overflow. For days it is 316224000 / 86400 = 3660: "3660d" passes and "3661d" is refused.
    // The empty test also catches a lone "m", whose letter was removed above.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || number <= 0 ||
        number > ten_years / unit) {
        return std::nullopt;
    }
    return std::chrono::seconds(number * unit);
}

// The result carries the settings, a help flag, an error message and a routes flag; the settings
// are present only on success. For options that take one value the last occurrence wins, while
// --cors-origin and --trusted-proxy add up.
SettingsResult parse_settings(std::span<const std::string_view> args, const Environment& environment) {
    std::optional<std::string> listen;
    std::optional<std::string> data_dir;
    std::optional<std::string> upload_dir;
    std::optional<std::string> database;
    std::optional<std::string> seed_file;
    std::optional<std::string> token_ttl;
    std::optional<std::string> default_tenant;
    std::optional<std::string> sms_provider;
    std::optional<std::string> llm_base_url;
    std::optional<std::string> llm_model;
    std::vector<std::string> cors_origins;
    std::vector<std::string> trusted_proxies;
    bool demo = false;
    bool allow_private_outbound = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Help and --routes return at once, so errors in later arguments or in the environment do
        // not get in their way.
        if (arg == "--help" || arg == "-h") {
            return {std::nullopt, true, {}};
        }
        if (arg == "--routes") {
            return {std::nullopt, false, {}, true};
        }
        if (arg == "--demo") {
            demo = true;
            continue;
        }
        if (arg == "--allow-private-outbound") {
            allow_private_outbound = true;
            continue;
        }
        // Splits at the first '=' only, so a value may contain more of them, as a database URI
        // with parameters does. Without one, find gives npos and the name is the whole argument.
        const std::string_view name = arg.substr(0, arg.find('='));
        std::string value;
        if (name.size() < arg.size()) {
            // An option given as NAME VALUE must be in this list as well as in the chain below.
            // Missing here, it would be accepted with an empty value, and its real value would
            // then be read as an unknown option.
            value = std::string(arg.substr(name.size() + 1));
        } else if (name == "--listen" || name == "--data-dir" || name == "--upload-dir" ||
                   name == "--database" || name == "--seed" || name == "--cors-origin" ||
                   name == "--trusted-proxy" || name == "--token-ttl" || name == "--default-tenant" ||
                   name == "--sms-provider" || name == "--llm-base-url" || name == "--llm-model") {
            if (i + 1 >= args.size()) {
                return {std::nullopt, false, std::string(name) + " needs a value"};
            }
            // Takes the next argument whatever it looks like: in "--seed --demo" the seed file is
            // named "--demo". The increment keeps the loop from reading it again.
            value = std::string(args[++i]);
        }
        if (name == "--listen") {
            listen = value;
        } else if (name == "--data-dir") {
            data_dir = value;
        } else if (name == "--upload-dir") {
            upload_dir = value;
        } else if (name == "--database") {
            database = value;
        } else if (name == "--seed") {
            seed_file = value;
        } else if (name == "--token-ttl") {
            token_ttl = value;
        } else if (name == "--default-tenant") {
            default_tenant = value;
        } else if (name == "--sms-provider") {
            sms_provider = value;
        } else if (name == "--llm-base-url") {
            llm_base_url = value;
        } else if (name == "--llm-model") {
            llm_model = value;
        } else if (name == "--cors-origin") {
            cors_origins.push_back(value);
        } else if (name == "--trusted-proxy") {
            trusted_proxies.push_back(value);
        } else {
            // Flags with a value, such as "--demo=1", also end here, because the flag tests above
            // compare the whole argument.
            return {std::nullopt, false, "unknown option " + std::string(arg)};
        }
    }

    // An empty variable counts as unset. An empty value on the command line, as in "--data-dir=",
    // stays set and is refused below.
    const auto non_empty = [&environment](std::string_view variable) -> std::optional<std::string> {
        auto value = environment(variable);
        return value && !value->empty() ? value : std::nullopt;
    };
    if (!listen) {
        listen = non_empty("CORVANA_LISTEN");
    }
    if (!data_dir) {
        data_dir = non_empty("CORVANA_DATA_DIR");
    }
    if (!upload_dir) {
        upload_dir = non_empty("CORVANA_UPLOAD_DIR");
    }
    if (!database) {
        database = non_empty("CORVANA_DATABASE");
    }
    if (!token_ttl) {
        token_ttl = non_empty("CORVANA_TOKEN_TTL");
    }
    if (!default_tenant) {
        default_tenant = non_empty("CORVANA_DEFAULT_TENANT");
    }
    if (!sms_provider) {
        sms_provider = non_empty("CORVANA_SMS_PROVIDER");
    }
    // The variable is a fallback for the whole list: one --cors-origin on the command line
    // replaces it and is not added to it. The trusted proxies below follow the same rule.
    if (cors_origins.empty()) {
        cors_origins = comma_list(non_empty("CORVANA_CORS_ORIGINS").value_or(""));
    }
    if (trusted_proxies.empty()) {
        trusted_proxies = comma_list(non_empty("CORVANA_TRUSTED_PROXIES").value_or(""));
    }

    Settings settings;
    if (listen) {
        // The default address in Settings is left alone unless one was given, here and for the
        // other options below.
        const auto parsed = parse_listen(*listen);
        if (!parsed) {
            return {std::nullopt, false,
                    "listen address must be HOST:PORT with an IP address, got " + *listen};
        }
        settings.host = parsed->first;
        settings.port = parsed->second;
    }
    if (data_dir) {
        if (data_dir->empty()) {
            return {std::nullopt, false, "data directory must not be empty"};
        }
        settings.data_dir = *data_dir;
    }
    if (upload_dir) {
        if (upload_dir->empty()) {
            return {std::nullopt, false, "upload directory must not be empty"};
        }
        settings.upload_dir = *upload_dir;
    }
    if (database) {
        // Only the form of the URL is judged here, by whether it maps to a known dialect; nothing
        // is opened.
        if (!store::dialect_of(*database)) {
            return {std::nullopt, false,
                    "database must be sqlite:PATH or postgresql://..., got " + *database};
        }
        settings.database = *database;
    }
    if (seed_file) {
        if (seed_file->empty()) {
            return {std::nullopt, false, "seed file must not be empty"};
        }
        settings.seed_file = *seed_file;
    }
    if (token_ttl) {
        const auto ttl = parse_duration(*token_ttl);
        if (!ttl) {
            return {std::nullopt, false,
                    "token lifetime must be like 3600, 90m, 12h or 7d, got " + *token_ttl};
        }
        settings.token_ttl = *ttl;
    }
    if (default_tenant) {
        std::int64_t id = 0;
        const auto& text = *default_tenant;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        // The number is signed, so "-3" parses and has to be refused by the range test, along with
        // 0. Whether such a tenant exists is not looked up here.
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || id <= 0) {
            return {std::nullopt, false,
                    "default tenant must be a tenant id (a positive number), got " + text};
        }
        settings.default_tenant = id;
    }
    for (const auto& origin : cors_origins) {
        // The normalised origin is kept and not the text as typed. One bad entry refuses the whole
        // start instead of being skipped.
        const auto normalized = http::normalize_origin(origin);
        if (!normalized) {
            return {std::nullopt, false, "CORS origin must be scheme://host[:port], got " + origin};
        }
        settings.cors_origins.push_back(*normalized);
    }
    for (const auto& proxy : trusted_proxies) {
        const auto address = http::plain_address(proxy);
        if (!address) {
            return {std::nullopt, false, "a trusted proxy must be an IP address, got " + proxy};
        }
        settings.trusted_proxies.push_back(*address);
    }
    settings.demo = demo;
    // The default follows --demo, but an explicit choice wins: "--demo --sms-provider none" leaves
    // SMS off. The check afterwards covers option and variable alike.
    settings.sms_provider = sms_provider.value_or(demo ? "demo" : "none");
    if (settings.sms_provider != "demo" && settings.sms_provider != "none") {
        return {std::nullopt, false, "SMS provider must be demo or none, got " + settings.sms_provider};
    }
    // This password, the model key and the secret key are read from the environment alone; there
    // is no option for them, which keeps them out of the process's argument list.
    settings.demo_password = non_empty("CORVANA_DEMO_PASSWORD");
    if (llm_base_url) {
        if (!is_http_url(*llm_base_url)) {
            return {std::nullopt, false,
                    "the model's base URL must be http:// or https://..., got " + *llm_base_url};
        }
        settings.llm_base_url = *llm_base_url;
    }
    if (llm_model) {
        // The name is trimmed before it is stored, and one made of blanks only counts as empty.
        if (trim(*llm_model).empty()) {
            return {std::nullopt, false, "the model name must not be empty"};
        }
        settings.llm_model = std::string(trim(*llm_model));
    }
    settings.llm_api_key = non_empty("CORVANA_LLM_API_KEY");
    settings.allow_private_outbound = allow_private_outbound;
    settings.secret_key = non_empty("CORVANA_SECRET_KEY");
    // Unlike the messages above, this one does not repeat the value, which would print the key.
    if (settings.secret_key && !is_hex_key(*settings.secret_key)) {
        return {std::nullopt, false, "CORVANA_SECRET_KEY must be 64 hex digits"};
    }
    return {settings, false, {}};
}

std::string database_url(const Settings& settings) {
    // The data directory decides where the database file lies only while no database is named; a
    // named one is used unchanged.
    return settings.database.value_or(store::sqlite_url(settings.data_dir / store::database_file_name));
}

// The defaults in this text are written by hand and not taken from the code, so a change to an
// option, a variable or a default in parse_settings has to be repeated here. The view points to a
// string literal and never expires.
std::string_view usage() {
    return "Usage: corvana-server [--listen HOST:PORT] [--data-dir DIR] [options]\n"
           "\n"
           "  --listen HOST:PORT    address to serve on; port 0 picks a free port\n"
           "                        (environment CORVANA_LISTEN, default 127.0.0.1:8000)\n"
           "  --data-dir DIR        where records and uploads are kept; created when missing\n"
           "                        (environment CORVANA_DATA_DIR, default ./data)\n"
           "  --upload-dir DIR      where conversation files are kept; nodes over one database\n"
           "                        share one (environment CORVANA_UPLOAD_DIR, default DIR/uploads)\n"
           "  --database URL        the database: sqlite:PATH (embedded, one node) or a PostgreSQL\n"
           "                        URI postgresql://USER@HOST/NAME, which several nodes may share\n"
           "                        (environment CORVANA_DATABASE, default sqlite:DIR/corvana.db)\n"
           "  --trusted-proxy ADDR  a reverse proxy in front of this server (an IP address) whose\n"
           "                        X-Forwarded-For names the client; repeatable (environment\n"
           "                        CORVANA_TRUSTED_PROXIES, comma-separated)\n"
           "  --cors-origin ORIGIN  a further origin whose pages may call /api, such as\n"
           "                        https://console.example.com; repeatable (environment\n"
           "                        CORVANA_CORS_ORIGINS, comma-separated). The desktop program's\n"
           "                        origin corvana://localhost is always allowed.\n"
           "  --seed FILE           create the tenants and accounts of a JSON file that are missing\n"
           "  --demo                create the demo tenant and accounts when missing; their password\n"
           "                        is CORVANA_DEMO_PASSWORD, else generated, shown once and kept in\n"
           "                        DIR/demo-credentials.txt\n"
           "  --token-ttl DURATION  how long a sign-in lasts: seconds, or 90m, 12h, 7d\n"
           "                        (environment CORVANA_TOKEN_TTL, default 7d)\n"
           "  --default-tenant ID   the tenant that serves a visitor page naming no company\n"
           "                        (environment CORVANA_DEFAULT_TENANT; default: the demo tenant\n"
           "                        with --demo, else the first enabled tenant)\n"
           "  --sms-provider NAME   where SMS verification codes go: demo (written to the log,\n"
           "                        nothing is sent) or none (environment CORVANA_SMS_PROVIDER;\n"
           "                        default demo with --demo, else none)\n"
           "  --llm-base-url URL    the platform's language model for tenants without their own: an\n"
           "                        OpenAI-compatible address (default the DashScope compatible mode)\n"
           "  --llm-model NAME      its model (default qwen-plus); the key is CORVANA_LLM_API_KEY,\n"
           "                        without which there is no platform model\n"
           "  --allow-private-outbound  let outbound calls (models, webhooks) reach loopback and\n"
           "                        private addresses: for tests and models run on premises\n"
           "  environment CORVANA_SECRET_KEY  64 hex digits that seal the credentials administrators\n"
           "                        enter; default: DIR/secret.key, created on first start. Nodes\n"
           "                        over one database need the same key.\n"
           "  --routes              print every route of the interface with the roles it admits and\n"
           "                        its audit module, and stop\n"
           "  --help                show this text\n";
}

} // namespace corvana::server
