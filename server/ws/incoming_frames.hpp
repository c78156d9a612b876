// Reading the text frames the live channels receive, apart from the connections that carry them:
// what a frame asks for is decided here, what is done about it in the channels.
#pragma once

#include "chat/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvana::server::ws {

namespace visitor_frames {

struct Ping {};
struct Message {
    chat::MessageContent body;
};
struct Typing {
    bool typing = false;
};
struct Read {};
struct Transfer {};
struct Rate {
    int stars = 0; // 1 to 5; 0 for a whole number outside that range
    std::string note;
};
// A rating whose star count is not a whole number, or whose note is neither text nor null.
struct InvalidRating {};

} // namespace visitor_frames

using VisitorFrame =
    std::variant<visitor_frames::Ping, visitor_frames::Message, visitor_frames::Typing, visitor_frames::Read,
                 visitor_frames::Transfer, visitor_frames::Rate, visitor_frames::InvalidRating>;

// What a visitor's frame asks for; nullopt for a frame that is not a JSON object or has a type the
// channel does not know (such frames are dropped). Members of the wrong type read as empty.
std::optional<VisitorFrame> read_visitor_frame(std::string_view text);

// Whether an agent's frame is a ping (the only frame the desk sends that gets an answer).
bool is_agent_ping(std::string_view text);

} // namespace corvana::server::ws
