/*
 * Turns the text of a received frame into a typed value, with no side effects. The text is parsed
 * without exceptions and its type member picks the alternative; other members of the wrong type
 * read as empty or false, except in a rating, which has a result of its own for them.
 */
#include "ws/incoming_frames.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace corvana::server::ws {

namespace {

using nlohmann::json;

std::string text_member(const json& frame, std::string_view name) {
    const auto it = frame.find(name);
    return it != frame.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A star of 4.0 or "4" gives InvalidRating, as does a missing one. A whole number out of range is
// still a Rate: 7 becomes 0 stars, 4 stays 4.
VisitorFrame rating(const json& frame) {
    const auto star = frame.find("star");
    const auto note = frame.find("note");
    if (star == frame.end() || !star->is_number_integer() ||
        (note != frame.end() && !note->is_null() && !note->is_string())) {
        return visitor_frames::InvalidRating{};
    }
    // Compared as 64 bits before narrowing, so 4294967299 becomes 0 and not 3.
    const auto stars = star->get<std::int64_t>();
    return visitor_frames::Rate{stars < 1 || stars > 5 ? 0 : static_cast<int>(stars),
                                text_member(frame, "note")};
}

} // namespace

std::optional<VisitorFrame> read_visitor_frame(std::string_view text) {
    const auto frame = json::parse(text, nullptr, false);
    if (frame.is_discarded() || !frame.is_object()) {
        return std::nullopt;
    }
    const auto type = text_member(frame, "type");
    if (type == "ping") {
        return visitor_frames::Ping{};
    }
    if (type == "message") {
        visitor_frames::Message message;
        message.body.content = text_member(frame, "content");
        message.body.media_type = text_member(frame, "media_type");
        message.body.media_url = text_member(frame, "media_url");
        message.body.file_name = text_member(frame, "file_name");
        return message;
    }
    if (type == "typing") {
        const auto typing = frame.find("typing");
        return visitor_frames::Typing{typing != frame.end() && typing->is_boolean() && typing->get<bool>()};
    }
    if (type == "read") {
        return visitor_frames::Read{};
    }
    if (type == "transfer") {
        return visitor_frames::Transfer{};
    }
    if (type == "rate") {
        return rating(frame);
    }
    return std::nullopt;
}

bool is_agent_ping(std::string_view text) {
    const auto frame = json::parse(text, nullptr, false);
    // Comparing as JSON values means a missing or non-string type is simply unequal and does not
    // throw; text that fails to parse is not an object.
    return frame.is_object() && frame.value("type", json()) == "ping";
}

} // namespace corvana::server::ws
