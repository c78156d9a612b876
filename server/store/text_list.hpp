// Lists of texts kept in one TEXT column as a JSON array.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::store {

// The texts of a stored JSON array; members that are not texts, and anything that is not an array,
// are skipped.
std::vector<std::string> text_list_from_json(std::string_view stored);
std::string text_list_to_json(const std::vector<std::string>& texts);

} // namespace corvana::server::store
