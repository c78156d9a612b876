// Which queued conversation an agent should take next.
//
// Conversations are ranked by the priority of the channel they came in on (a tenant setting; higher
// first), then by how many of the agent's skills they call for, then by how long the visitor has
// waited. A conversation calls for a skill when the skill names its channel, when the skill is one
// of the desk's topics (售后, 投诉, ...) and the visitor used one of that topic's words, or when the
// visitor's messages contain the skill's own text.
#pragma once

#include "chat/records.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

using chat::QueuedConversation;

// The channel code of a conversation's source: the visitor page reports a channel code ("wechat")
// or, on a plain web page, the page's address; anything that is not a code is the web channel.
std::string channel_code(std::string_view source);

// The skills of `skills` that the conversation calls for.
std::vector<std::string> matching_skills(const QueuedConversation& conversation,
                                         const std::vector<std::string>& skills);

// The conversation to take next; nullopt when none is queued.
std::optional<std::string> choose_next(const std::vector<QueuedConversation>& queue,
                                       const std::vector<std::string>& skills,
                                       const std::map<std::string, int, std::less<>>& channel_priority);

} // namespace corvana::server::desk
