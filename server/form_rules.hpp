// Rules that the forms of many domains share. A broken rule is the client's mistake:
// DomainError(Failure::invalid) with the message the user reads.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvana::server {

// "<what>不能超过 N 个字符" when the text has more than `max_chars` characters (not bytes).
void check_length(std::string_view text, std::size_t max_chars, std::string_view what);

} // namespace corvana::server
