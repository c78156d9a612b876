// The HTTP answer to a domain's refusal.
#pragma once

#include "domain_error.hpp"
#include "http/message.hpp"

namespace corvana::server::http {

Status status_of(Failure failure);

// error_response() with the failure's status and message, and Retry-After where it says when.
Response error_response(const DomainError& error);

} // namespace corvana::server::http
