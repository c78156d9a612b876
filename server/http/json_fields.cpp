#include "http/json_fields.hpp"

#include "http/response.hpp"

namespace corvana::server::http {

std::optional<std::string> optional_string_field(const nlohmann::json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw Error(Status::bad_request, "字段 " + std::string(name) + " 应为文本");
    }
    return it->get<std::string>();
}

std::string string_field(const nlohmann::json& object, std::string_view name) {
    auto value = optional_string_field(object, name);
    if (!value) {
        throw Error(Status::bad_request, "缺少字段 " + std::string(name));
    }
    return std::move(*value);
}

} // namespace corvana::server::http
