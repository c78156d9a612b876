// Rules that the forms of many domains share. A broken rule is the client's mistake:
// DomainError(Failure::invalid) with the message the user reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server {

// "<what>不能超过 N 个字符" when the text has more than `max_chars` characters (not bytes).
void check_length(std::string_view text, std::size_t max_chars, std::string_view what);

// A list of short texts such as keywords: each without its surrounding blanks, blank ones and repeats
// dropped, in the order given. "<what>最多 N 个" when more than `max_items` remain; each at most
// `max_chars` characters.
std::vector<std::string> checked_text_list(const std::vector<std::string>& texts, std::size_t max_items,
                                           std::size_t max_chars, std::string_view what);

} // namespace corvana::server
