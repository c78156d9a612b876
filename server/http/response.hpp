// Building answers: every JSON body goes through json_response, every failure through error_response.
#pragma once

#include "http/message.hpp"

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvana::server::http {

inline constexpr std::string_view server_name = "corvana-server";

// A complete answer with a JSON body (UTF-8, payload prepared).
Response json_response(Status status, const nlohmann::json& body);
// The same for a body whose members must keep their order.
Response ordered_json_response(Status status, const nlohmann::ordered_json& body);

// Answers that a browser keeps and asks again for with If-None-Match (`tag` is an entity tag, quotes
// included): a JSON answer (its text given, valid UTF-8) carrying the tag, which the browser must
// check before each use (Cache-Control: private, no-cache), and the 304 Not Modified that confirms it.
Response tagged_json_response(std::string json_text, std::string_view tag);
Response not_modified(std::string_view tag);
// Whether the request's If-None-Match names `tag` (or is "*"), by the weak comparison that header
// uses: the browser's copy is then current.
bool none_match_names(const Request& request, std::string_view tag);

// `{"detail": detail}` with the given status.
Response error_response(Status status, std::string_view detail);

// The error answer with this status's standard Chinese message.
Response error_response(Status status);

// 405 with the standard message and an Allow header such as "GET, POST".
Response method_not_allowed(std::string_view allow);

// The standard Chinese message for a failure status ("请求格式错误" for 400 ...).
std::string_view default_detail(Status status);

// Thrown by handlers to answer with an error; the router turns it into error_response().
class Error : public std::runtime_error {
  public:
    Error(Status status, const std::string& detail) : std::runtime_error(detail), status_(status) {}
    explicit Error(Status status) : Error(status, std::string(default_detail(status))) {}

    Status status() const { return status_; }
    std::string_view detail() const { return what(); }

    // A header the error answer carries too (Retry-After ...).
    void add_header(Field field, std::string value) { headers_.emplace_back(field, std::move(value)); }

    // The answer: error_response() plus the added headers.
    Response response() const;

  private:
    Status status_;
    std::vector<std::pair<Field, std::string>> headers_;
};

} // namespace corvana::server::http
