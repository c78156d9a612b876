/*
 * Builds the JSON form of a stored message, lifting the fields of its body to the top level and
 * leaving out its tenant, session and flagged words.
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

} // namespace corvana::server::chat
