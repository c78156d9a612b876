/*
 * Builds HTTP answers whose headers and payload length are already filled in. JSON answers come
 * together in one helper that sets the server, content type and cache headers; error answers are
 * JSON objects with a detail member and pass through the same path. A tagged answer and its 304
 * share one cache policy, and the If-None-Match test tells a caller which of the two applies.
 */
#include "http/response.hpp"

#include "utf8.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace corvana::server::http {

namespace {

constexpr std::string_view revalidated = "private, no-cache";

// Dropping the prefix from both sides gives the weak comparison: W/"a" and "a" count as equal. The
// prefix is case-sensitive, so w/"a" stays as it is.
std::string_view without_weak_prefix(std::string_view tag) {
    return tag.starts_with("W/") ? tag.substr(2) : tag;
}

Response json_text_answer(Status status, std::string json_text, std::string_view cache_control) {
    Response response{status, 11};
    response.set(Field::server, server_name);
    response.set(Field::content_type, "application/json");
    response.set(Field::cache_control, cache_control);
    response.body() = std::move(json_text);
    // Sets Content-Length from the body, so it must follow the move above.
    response.prepare_payload();
    return response;
}

template <class Json> Response json_answer(Status status, const Json& body) {
    // Replace invalid UTF-8 rather than throw: a stored text must never make an answer fail.
    return json_text_answer(status, body.dump(-1, ' ', false, Json::error_handler_t::replace), "no-store");
}

} // namespace

Response json_response(Status status, const nlohmann::json& body) {
    return json_answer(status, body);
}

Response ordered_json_response(Status status, const nlohmann::ordered_json& body) {
    return json_answer(status, body);
}

Response tagged_json_response(std::string json_text, std::string_view tag) {
    auto response = json_text_answer(Status::ok, std::move(json_text), revalidated);
    response.set(Field::etag, tag);
    return response;
}

Response not_modified(std::string_view tag) {
    Response response{Status::not_modified, 11};
    response.set(Field::server, server_name);
    response.set(Field::etag, tag);
    response.set(Field::cache_control, revalidated);
    // A 304 may not carry a body, so none is set and there is no content type.
    response.prepare_payload();
    return response;
}

bool none_match_names(const Request& request, std::string_view tag) {
    const auto field = request.find(Field::if_none_match);
    if (field == request.end()) {
        return false;
    }
    std::string_view list = field->value();
    // The star counts only as the whole value; inside a list it is compared like a tag.
    if (trim(list) == "*") {
        return true;
    }
    // Entity tags hold no commas, so the list splits at each one.
    while (!list.empty()) {
        // For the value W/"a", "b" and the tag "b", the first pass compares "a" and the second
        // trims the blank and matches. Without a comma, substr takes the whole rest.
        const auto comma = list.find(',');
        if (without_weak_prefix(trim(list.substr(0, comma))) == without_weak_prefix(tag)) {
            return true;
        }
        // The npos case needs its own branch: npos + 1 wraps to 0, which would keep the same list
        // and loop forever.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return false;
}

Response error_response(Status status, std::string_view detail) {
    return json_response(status, nlohmann::json{{"detail", detail}});
}

Response error_response(Status status) {
    return error_response(status, default_detail(status));
}

Response method_not_allowed(std::string_view allow) {
    auto response = error_response(Status::method_not_allowed);
    response.set(Field::allow, allow);
    return response;
}

Response Error::response() const {
    auto answer = error_response(status_, detail());
    // set() replaces, so an added header overrides one that error_response() set, and of two added
    // for the same field the later one stays.
    for (const auto& [field, value] : headers_) {
        answer.set(field, value);
    }
    return answer;
}

std::string_view default_detail(Status status) {
    switch (status) {
    case Status::bad_request:
        return "请求格式错误";
    case Status::unauthorized:
        return "未登录或登录已过期";
    case Status::forbidden:
        return "没有权限";
    case Status::not_found:
        return "接口不存在";
    case Status::method_not_allowed:
        return "请求方法不被允许";
    case Status::request_timeout:
        return "请求超时";
    case Status::payload_too_large:
        return "请求体过大";
    case Status::uri_too_long:
        return "请求地址过长";
    case Status::too_many_requests:
        return "请求过于频繁，请稍后再试";
    case Status::unsupported_media_type:
        return "不支持的内容类型";
    case Status::request_header_fields_too_large:
        return "请求头过大";
    case Status::not_implemented:
        return "功能未实现";
    case Status::service_unavailable:
        return "服务暂不可用";
    // Statuses not listed fall back by class: 409 gets the client error text, 500 the server error
    // text.
    default:
        return bhttp::to_status_class(status) == bhttp::status_class::client_error ? "请求错误"
                                                                                   : "服务器内部错误";
    }
}

} // namespace corvana::server::http
