// Reading members of a JSON request body. A member of the wrong type is the client's mistake and
// becomes Error(400) with a message naming the field, never an exception from the JSON library.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::http {

// A text member; Error(400) when it is absent, null or not a text.
std::string string_field(const nlohmann::json& object, std::string_view name);

// A text member, or nullopt when absent or null; Error(400) when it is another type.
std::optional<std::string> optional_string_field(const nlohmann::json& object, std::string_view name);

} // namespace corvana::server::http
