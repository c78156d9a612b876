// The JSON of the agent's list. item_json is a row as other answers embed it; list_json writes the
// whole list straight into its text, row after row, to the same bytes as dumping an array of
// item_json rows (members in name order, invalid UTF-8 replaced) without building that array: a
// list of a thousand queued conversations is asked for every few seconds by every agent.
#pragma once

#include "desk/records.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvana::server::desk {

nlohmann::json item_json(const ConversationItem& item);

std::string list_json(const std::vector<ConversationItem>& items);

} // namespace corvana::server::desk
