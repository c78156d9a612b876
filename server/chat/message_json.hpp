// A stored message as both sides' pages read it.
#pragma once

#include "chat/records.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::chat {

// {id, sender, content, media_type, media_url, file_name, created_at}
nlohmann::json message_json(const MessageRecord& message);

// The same, for the agents' desk: plus the sensitive words a visitor's message was flagged for and
// the agent's own wording of a translated message, when there are any.
nlohmann::json desk_message_json(const MessageRecord& message);

} // namespace corvana::server::chat
