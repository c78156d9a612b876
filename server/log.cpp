/*
 * Writes every message to standard error as one prefixed line, through a single function whose
 * lock all threads share.
 */
#include "log.hpp"

#include <iostream>
#include <mutex>
#include <string>

namespace corvana::server::log {

namespace {

void write(std::string_view level, std::string_view message) {
    static std::mutex mutex;
    // The line is put together before the lock is taken, so threads wait for each other only
    // during the output itself.
    std::string line = "corvana-server ";
    line += level;
    line += ": ";
    line += message;
    line += '\n';
    const std::scoped_lock lock{mutex};
    std::cerr << line << std::flush;
}

} // namespace

void info(std::string_view message) {
    write("info", message);
}

void error(std::string_view message) {
    write("error", message);
}

void exception(std::string_view where, const std::exception_ptr& error) {
    if (!error) {
        return;
    }
    try {
        // Rethrowing is how the exception behind the pointer can be examined; the catch-all below
        // takes types that do not derive from std::exception.
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        write("error", std::string(where) + ": " + caught.what());
    } catch (...) {
        write("error", std::string(where) + ": unknown exception");
    }
}

} // namespace corvana::server::log
