// Domain events as JSON text, the form in which they pass between server nodes.
#pragma once

#include "chat/events.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::chat {

std::string encode_event(const Event& event);

// nullopt for text that is not an event this server knows (a newer node's, a damaged one). A
// message's origin connection belongs to the node that sent it, so it comes back as none (0).
std::optional<Event> decode_event(std::string_view text);

} // namespace corvana::server::chat
