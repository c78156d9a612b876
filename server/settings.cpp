#include "settings.hpp"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace corvana::server {

std::optional<std::pair<std::string, std::uint16_t>> parse_listen(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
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
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size()) {
        return std::nullopt;
    }
    if (host == "localhost") {
        return std::pair{std::string("127.0.0.1"), number};
    }
    boost::system::error_code bad;
    const auto address = boost::asio::ip::make_address(std::string(host), bad);
    if (bad || (address.is_v6() && !text.starts_with('['))) {
        return std::nullopt;
    }
    return std::pair{address.to_string(), number};
}

SettingsResult parse_settings(std::span<const std::string_view> args, const Environment& environment) {
    std::optional<std::string> listen;
    std::optional<std::string> data_dir;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            return {std::nullopt, true, {}};
        }
        std::optional<std::string>* target = nullptr;
        std::string_view name = arg.substr(0, arg.find('='));
        if (name == "--listen") {
            target = &listen;
        } else if (name == "--data-dir") {
            target = &data_dir;
        } else {
            return {std::nullopt, false, "unknown option " + std::string(arg)};
        }
        if (name.size() < arg.size()) {
            *target = std::string(arg.substr(name.size() + 1));
        } else if (i + 1 < args.size()) {
            *target = std::string(args[++i]);
        } else {
            return {std::nullopt, false, std::string(name) + " needs a value"};
        }
    }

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

    Settings settings;
    if (listen) {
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
    return {settings, false, {}};
}

std::string_view usage() {
    return "Usage: corvana-server [--listen HOST:PORT] [--data-dir DIR]\n"
           "\n"
           "  --listen HOST:PORT  address to serve on; port 0 picks a free port\n"
           "                      (environment CORVANA_LISTEN, default 127.0.0.1:8000)\n"
           "  --data-dir DIR      where records and uploads are kept; created when missing\n"
           "                      (environment CORVANA_DATA_DIR, default ./data)\n"
           "  --help              show this text\n";
}

} // namespace corvana::server
