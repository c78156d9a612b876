/*
 * Turns JSON text sent by the page into typed commands, or into a rejection whose message can be
 * handed back. parse_invocation checks the key in the message, then passes the command name and
 * the re-serialized arguments to parse_command, which picks a parser by name. Malformed input
 * comes back as a return value, not as an exception. bridge_key makes the key such a message must
 * carry, and tray_tooltip words the tray text.
 */
#include "corvana/shell/commands.hpp"

#include "corvana/shell/config.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace corvana::shell {
namespace {

using nlohmann::json;

Rejection reject(std::string message) {
    return Rejection{std::move(message)};
}

// Gives the string under `key`, or a rejection naming command and argument. An empty string counts
// as given; null does not, since it is not a JSON string.
std::variant<std::string, Rejection> string_argument(const json& args, const char* command, const char* key) {
    const auto it = args.find(key);
    if (it == args.end()) {
        return reject(std::string(command) + ": missing argument `" + key + "`");
    }
    if (!it->is_string()) {
        return reject(std::string(command) + ": argument `" + key + "` must be a string");
    }
    return it->get<std::string>();
}

Parsed parse_notify(const json& args) {
    // The title is read first, so when both arguments are missing the message names `title`.
    auto title = string_argument(args, "notify", "title");
    if (auto* r = std::get_if<Rejection>(&title)) {
        return *r;
    }
    auto body = string_argument(args, "notify", "body");
    if (auto* r = std::get_if<Rejection>(&body)) {
        return *r;
    }
    return Command{Notify{std::get<std::string>(std::move(title)), std::get<std::string>(std::move(body))}};
}

Parsed parse_set_tray_badge(const json& args) {
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    const auto it = args.find("count");
    if (it == args.end()) {
        return reject("set_tray_badge: missing argument `count`");
    }
    const auto out_of_type = reject("set_tray_badge: `count` must be a whole number from 0 to 4294967295");
    // The parser stores non-negative integers as unsigned, so 4294967296 arrives here intact and
    // fails the range test before the cast could wrap it to 0.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > max) {
            return out_of_type;
        }
        return Command{SetTrayBadge{static_cast<std::uint32_t>(value)}};
    }
    if (it->is_number_integer()) { // signed storage: only negatives get here
        const auto value = it->get<std::int64_t>();
        if (value < 0 || value > static_cast<std::int64_t>(max)) {
            return out_of_type;
        }
        return Command{SetTrayBadge{static_cast<std::uint32_t>(value)}};
    }
    if (it->is_number_float()) { // e.g. 3.0 or 1e3 written by another client
        const auto value = it->get<double>();
        // Tested before the cast, because converting an out-of-range double to an integer is
        // undefined behaviour. 3.0 passes as 3; 2.5 truncates to 2, differs and is refused.
        if (!std::isfinite(value) || value < 0 || value > static_cast<double>(max) ||
            std::trunc(value) != value) {
            return out_of_type;
        }
        return Command{SetTrayBadge{static_cast<std::uint32_t>(value)}};
    }
    return out_of_type;
}

} // namespace

Parsed parse_command(std::string_view name, std::string_view args_json) {
    json args = json::object();
    if (!args_json.empty()) {
        // With exceptions off, a syntax error yields a discarded value instead of a throw.
        args = json::parse(args_json, nullptr, false);
        if (args.is_discarded()) {
            return reject("the arguments are not valid JSON");
        }
        if (args.is_null()) {
            args = json::object();
        }
        if (!args.is_object()) {
            return reject("the arguments must be an object");
        }
    }
    if (name == "notify") {
        return parse_notify(args);
    }
    if (name == "set_tray_badge") {
        return parse_set_tray_badge(args);
    }
    if (name == "quit") {
        return Command{Quit{}};
    }
    return reject("unknown command `" + std::string(name) + "`");
}

Parsed parse_invocation(std::string_view message_json, std::string_view key) {
    const auto message = json::parse(message_json, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return reject("malformed bridge message");
    }
    const auto given = message.find("key");
    // The order matters: the type is checked before get, which would throw on a key that is a
    // number or null.
    if (given == message.end() || !given->is_string() || given->get<std::string_view>() != key) {
        return reject("commands are refused for this page");
    }
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string()) {
        return reject("the command name must be a string");
    }
    const auto args = message.find("args");
    // A null `args` becomes the text `null`, which parse_command treats as no arguments.
    const std::string args_text = args == message.end() ? std::string() : args->dump();
    return parse_command(command->get<std::string>(), args_text);
}

std::string bridge_key() {
    constexpr std::string_view digits = "0123456789abcdef";
    std::random_device source;
    std::string key;
    for (int word = 0; word < 4; ++word) {
        // Each 32-bit word gives eight digits, lowest four bits first: 0x1234abcd adds `dcba4321`.
        for (auto bits = source(), digit = 0U; digit < 8; ++digit, bits >>= 4) {
            key += digits[bits & 0xfU];
        }
    }
    return key;
}

std::string tray_tooltip(std::uint32_t waiting) {
    std::string text(config::product_name);
    if (waiting > 0) {
        text += " · " + std::to_string(waiting) + " 个排队会话";
    }
    return text;
}

} // namespace corvana::shell
