// Reading UTF-8 text by characters and folding away the differences people do not mean: full-width
// forms, the ideographic space, letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvana::server::chat {

// The next code point of UTF-8 text; malformed bytes read as U+FFFD, one byte at a time.
char32_t next_code_point(std::string_view text, std::size_t& at);

void append_utf8(std::string& out, char32_t c);

// Full-width ASCII as ASCII, the ideographic space as a space, capitals (Latin, Greek, Cyrillic) in
// lower case.
char32_t fold(char32_t c);

// Full-width ASCII as ASCII and the ideographic space as a space; case is kept.
char32_t fold_width(char32_t c);

// CJK ideographs (the unified blocks, extension A and the compatibility block).
bool is_han(char32_t c);

// a-z and 0-9, as folded text has them.
bool is_latin_or_digit(char32_t c);

// Letters, digits and CJK characters of folded text: what a word is made of. Spaces, punctuation,
// symbols, emoji, zero-width and control characters are not.
bool is_word_character(char32_t c);

} // namespace corvana::server::chat
