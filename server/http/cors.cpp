/*
 * Decides which origins may read /api answers from a browser and writes the matching headers.
 * normalize_origin() brings configured origins into the form browsers send, because allows()
 * compares whole strings exactly. A preflight is answered here in full by preflight(), while
 * decorate() adds the grant to an answer built elsewhere. Both mark the answer as varying by
 * Origin, so a cache does not hand one origin's grant to another.
 */
#include "http/cors.hpp"

#include "http/response.hpp"

#include <algorithm>
#include <cctype>

namespace corvana::server::http {

namespace {

constexpr std::string_view allowed_methods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
constexpr std::string_view allowed_headers = "Authorization, Content-Type";
constexpr std::string_view preflight_max_age = "600";

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// Brackets and colons admit IPv6 literals and ports. A slash or an asterisk is left out, which is
// what makes normalize_origin() refuse paths and wildcards.
bool is_host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '[' || c == ']' ||
           c == ':';
}

} // namespace

std::optional<std::string> normalize_origin(std::string_view text) {
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    const auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0) {
        return std::nullopt;
    }
    const auto scheme = text.substr(0, separator);
    const auto authority = text.substr(separator + 3);
    if (std::isalpha(static_cast<unsigned char>(scheme.front())) == 0 ||
        !std::all_of(scheme.begin(), scheme.end(), is_scheme_char) || authority.empty() ||
        !std::all_of(authority.begin(), authority.end(), is_host_char)) {
        return std::nullopt;
    }
    std::string origin(text);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return origin;
}

CorsPolicy::CorsPolicy(std::vector<std::string> extra_origins) : origins_(std::move(extra_origins)) {
    origins_.emplace_back(desktop_origin);
}

bool CorsPolicy::allows(std::string_view origin) const {
    return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool CorsPolicy::is_preflight(const Request& request) {
    return request.method() == Verb::options && request.find(Field::origin) != request.end() &&
           request.find(Field::access_control_request_method) != request.end();
}

Response CorsPolicy::preflight(const Request& request) const {
    const auto origin = request[Field::origin];
    // Public paths get no exception here: a preflight from an origin that is not on the list is
    // refused for them too.
    if (!allows(origin)) {
        auto refusal = error_response(Status::forbidden, "不允许该来源跨域访问");
        refusal.set(Field::vary, "Origin");
        return refusal;
    }
    Response response{Status::no_content, 11};
    response.set(Field::server, server_name);
    response.set(Field::access_control_allow_origin, origin);
    response.set(Field::access_control_allow_methods, allowed_methods);
    response.set(Field::access_control_allow_headers, allowed_headers);
    response.set(Field::access_control_max_age, preflight_max_age);
    response.set(Field::vary, "Origin");
    response.prepare_payload();
    return response;
}

void CorsPolicy::decorate(const Request& request, Response& response) const {
    // Answers differ by origin, so every one of them says so, granted or not.
    response.set(Field::vary, "Origin");
    const auto origin = request.find(Field::origin);
    // A listed origin is echoed back by name, also under public_prefix. The wildcard below is for
    // plain GET requests there, and is sent even when the request has no Origin header.
    if (origin != request.end() && allows(origin->value())) {
        response.set(Field::access_control_allow_origin, origin->value());
    } else if (request.method() == Verb::get && request.target().starts_with(public_prefix)) {
        response.set(Field::access_control_allow_origin, "*");
    }
}

} // namespace corvana::server::http
