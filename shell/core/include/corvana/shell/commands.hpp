// The page's shell commands: parsing and checking a bridge call before anything is done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace corvana::shell {

struct Notify {
    std::string title;
    std::string body;
    bool operator==(const Notify&) const = default;
};

struct SetTrayBadge {
    std::uint32_t count;
    bool operator==(const SetTrayBadge&) const = default;
};

struct Quit {
    bool operator==(const Quit&) const = default;
};

using Command = std::variant<Notify, SetTrayBadge, Quit>;

// Why a call is refused; the text becomes the rejected promise's message.
struct Rejection {
    std::string message;
    bool operator==(const Rejection&) const = default;
};

using Parsed = std::variant<Command, Rejection>;

// Checks one call: the command's name and its arguments as JSON text (an object; empty text or
// "null" stand for no arguments). Extra arguments are ignored.
Parsed parse_command(std::string_view name, std::string_view args_json);

// Checks the message the bridge script posts: {"key": "...", "command": "...", "args": {...}}. The key
// is the one this run gave the bridge script (bridge_key()); a message without it comes from a frame
// that the bridge was never given to and is refused.
Parsed parse_invocation(std::string_view message_json, std::string_view key);

// A new random key for the bridge script of one run: 32 hexadecimal digits.
std::string bridge_key();

// The tray tooltip for a number of waiting sessions.
std::string tray_tooltip(std::uint32_t waiting);

} // namespace corvana::shell
