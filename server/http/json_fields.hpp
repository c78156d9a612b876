// Reading members of a JSON request body. A member of the wrong type is the client's mistake and
// becomes Error(400) with a message naming the field, never an exception from the JSON library.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::http {

// A text member; Error(400) when it is absent, null or not a text.
std::string string_field(const nlohmann::json& object, std::string_view name);

// A text member, or nullopt when absent or null; Error(400) when it is another type.
std::optional<std::string> optional_string_field(const nlohmann::json& object, std::string_view name);

// A text member, "" when absent or null; Error(400) when it is another type.
std::string text_or_empty(const nlohmann::json& object, std::string_view name);

// The same without leading and trailing blanks.
std::string trimmed_text(const nlohmann::json& object, std::string_view name);

// A true/false member; Error(400) when it is absent, null or another type.
bool bool_field(const nlohmann::json& object, std::string_view name);

// A true/false member, or nullopt when absent or null; Error(400) when it is another type.
std::optional<bool> optional_bool_field(const nlohmann::json& object, std::string_view name);

// A whole-number member, or nullopt when absent or null; Error(400) when it is another type
// (1.5 and "1" included).
std::optional<std::int64_t> optional_int_field(const nlohmann::json& object, std::string_view name);

// An array of texts; Error(400) when it is absent or anything else.
std::vector<std::string> string_list_field(const nlohmann::json& object, std::string_view name);

// A record id as it appears in a path: decimal digits that fit an int64; nullopt otherwise.
std::optional<std::int64_t> numeric_id(std::string_view text);

} // namespace corvana::server::http
