/*
 * Turns a domain's refusal into an HTTP answer: the failure kind picks the status, and the error's
 * own message becomes the detail text.
 */
#include "http/domain_status.hpp"

#include "http/response.hpp"

#include <string>

namespace corvana::server::http {

Status status_of(Failure failure) {
    switch (failure) {
    case Failure::invalid:
        return Status::bad_request;
    case Failure::unauthenticated:
        return Status::unauthorized;
    case Failure::forbidden:
        return Status::forbidden;
    case Failure::not_found:
        return Status::not_found;
    case Failure::conflict:
        return Status::conflict;
    case Failure::too_large:
        return Status::payload_too_large;
    case Failure::unsupported:
        return Status::unsupported_media_type;
    case Failure::too_many:
        return Status::too_many_requests;
    case Failure::unavailable:
        return Status::service_unavailable;
    case Failure::upstream_failed:
        return Status::bad_gateway;
    case Failure::internal:
        return Status::internal_server_error;
    }
    // The switch has no default, so a compiler can warn about an enumerator left out; a value
    // outside the list still gets 500.
    return Status::internal_server_error;
}

Response error_response(const DomainError& error) {
    auto answer = error_response(status_of(error.failure()), error.message());
    // The count goes out without conversion, and a number in Retry-After means seconds, so
    // retry_after() has to be in seconds.
    if (const auto wait = error.retry_after()) {
        answer.set(Field::retry_after, std::to_string(wait->count()));
    }
    return answer;
}

} // namespace corvana::server::http
