// Request-target helpers: splitting off the query and decoding percent escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::http {

struct Target {
    std::string_view path;  // up to the first '?' or '#'
    std::string_view query; // between '?' and '#', without the '?'
};

Target split_target(std::string_view target);

// Decodes %XX escapes (and '+' as a blank in query components); a malformed escape stays as written.
std::string percent_decode(std::string_view text, bool plus_is_space = false);

// The decoded value of the first `key` in a query string, or nullopt when the key is absent.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

} // namespace corvana::server::http
