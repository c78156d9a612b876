/*
 * Builds the JSON object of a stored message, with the desk's form made by extending the common
 * one, so a field added to the common form reaches both.
 */
#include "chat/message_json.hpp"

#include "clock.hpp"

namespace corvana::server::chat {

nlohmann::json message_json(const MessageRecord& message) {
    return {{"id", message.id},
            {"sender", to_string(message.sender)},
            {"content", message.body.content},
            {"media_type", message.body.media_type},
            {"media_url", message.body.media_url},
            {"file_name", message.body.file_name},
            {"created_at", iso_time(message.created_at)}};
}

nlohmann::json desk_message_json(const MessageRecord& message) {
    auto row = message_json(message);
    // Empty extras are left out rather than sent empty, so a reader has to take a missing key as
    // none.
    if (!message.flagged_words.empty()) {
        row["flagged_words"] = message.flagged_words;
    }
    if (!message.body.content_original.empty()) {
        row["content_original"] = message.body.content_original;
    }
    return row;
}

} // namespace corvana::server::chat
