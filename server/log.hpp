// Diagnostic lines on stderr, one write per line so that threads do not interleave.
#pragma once

#include <exception>
#include <string_view>

namespace corvana::server::log {

void info(std::string_view message);
void error(std::string_view message);

// Logs what an exception says, prefixed with where it was caught; does nothing for a null pointer.
void exception(std::string_view where, const std::exception_ptr& error);

} // namespace corvana::server::log
