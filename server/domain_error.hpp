// How a domain refuses a request: the kind of failure and the Chinese message the user reads.
// Domains (stores, services) throw DomainError and know nothing of the transport; the router turns
// it into an HTTP status with {"detail": message} (http/domain_status.hpp), the live channels into
// an error frame.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvana::server {

enum class Failure {
    invalid,         // the input breaks a rule (400)
    unauthenticated, // the sign-in is missing or no longer valid (401)
    forbidden,       // the caller may not do this (403)
    not_found,       // no such record for this caller (404)
    conflict,        // the record's state does not allow it now (409)
    too_large,       // over a size limit (413)
    unsupported,     // a kind of content that is not accepted (415)
    too_many,        // over a rate limit; retry_after says when to try again (429)
    unavailable,     // the service is not configured or is busy (503)
    upstream_failed, // an outside service answered with a failure (502)
    internal,        // the server could not do its part (500)
};

class DomainError : public std::runtime_error {
  public:
    DomainError(Failure failure, const std::string& message)
        : std::runtime_error(message), failure_(failure) {}

    // Over a rate limit: try again after `wait`.
    static DomainError too_many(const std::string& message, std::chrono::seconds wait) {
        DomainError error{Failure::too_many, message};
        error.retry_after_ = wait;
        return error;
    }

    Failure failure() const { return failure_; }
    std::string_view message() const { return what(); }
    std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }

  private:
    Failure failure_;
    std::optional<std::chrono::seconds> retry_after_;
};

} // namespace corvana::server
