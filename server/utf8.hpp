// Measuring and cutting UTF-8 text by characters (code points), never inside one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvana::server {

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no truncated sequences, no
// overlong forms, no surrogates, nothing beyond U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Characters, not bytes: "密码" is two.
std::size_t utf8_length(std::string_view text);

// The first `max_chars` characters of the text (all of it when shorter).
std::string utf8_prefix(std::string_view text, std::size_t max_chars);

// Without leading and trailing blanks (space, tab, CR, LF, and the full-width space U+3000).
std::string_view trim(std::string_view text);

} // namespace corvana::server
