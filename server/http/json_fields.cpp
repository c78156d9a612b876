/*
 * Reads typed members out of a parsed JSON object, checking the type before converting so that a
 * mismatch ends in a 400 built by wrong_type. The optional readers do the lookup and map both a
 * missing member and null to nullopt; the other text and boolean readers build on them and decide
 * what nullopt means. numeric_id stands apart: it parses plain text and reports failure as nullopt
 * instead of throwing.
 */
#include "http/json_fields.hpp"

#include "http/response.hpp"
#include "utf8.hpp"

#include <charconv>
#include <limits>

namespace corvana::server::http {

namespace {

// Being noreturn lets callers use the iterator or optional right after their check, with no return
// of their own.
[[noreturn]] void wrong_type(std::string_view name, std::string_view expected) {
    throw Error(Status::bad_request, "字段 " + std::string(name) + " 应为" + std::string(expected));
}

} // namespace

std::optional<std::string> optional_string_field(const nlohmann::json& object, std::string_view name) {
    // On a value that is not an object find() gives end(), so it reads as having no members.
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        wrong_type(name, "文本");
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

std::string text_or_empty(const nlohmann::json& object, std::string_view name) {
    return optional_string_field(object, name).value_or("");
}

std::string trimmed_text(const nlohmann::json& object, std::string_view name) {
    // The result is copied into a string while the temporary from text_or_empty is still alive.
    return std::string(trim(text_or_empty(object, name)));
}

std::optional<bool> optional_bool_field(const nlohmann::json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_boolean()) {
        wrong_type(name, " true 或 false");
    }
    return it->get<bool>();
}

bool bool_field(const nlohmann::json& object, std::string_view name) {
    const auto value = optional_bool_field(object, name);
    if (!value) {
        wrong_type(name, " true 或 false");
    }
    return *value;
}

std::optional<std::int64_t> optional_int_field(const nlohmann::json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    // An unsigned number beyond int64 would wrap when read as one.
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() &&
         it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        // 9223372036854775808, one past the int64 maximum, ends here, and so does 1.0, which the
        // parser stores as floating point.
        wrong_type(name, "整数");
    }
    return it->get<std::int64_t>();
}

std::vector<std::string> string_list_field(const nlohmann::json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_array()) {
        wrong_type(name, "文本数组");
    }
    std::vector<std::string> list;
    // One item of another type refuses the whole list; an empty array gives an empty list.
    for (const auto& item : *it) {
        if (!item.is_string()) {
            wrong_type(name, "文本数组");
        }
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::optional<std::int64_t> numeric_id(std::string_view text) {
    // from_chars would take a leading minus, so "-5" has to be turned away here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Digits alone can still overflow: 9223372036854775808 gives an error code and so nullopt.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return id;
}

} // namespace corvana::server::http
