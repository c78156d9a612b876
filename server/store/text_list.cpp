/*
 * Reads and writes such a list with nlohmann::json, tolerating bad data in both directions.
 */
#include "store/text_list.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::store {

std::vector<std::string> text_list_from_json(std::string_view stored) {
    std::vector<std::string> texts;
    // With exceptions off, malformed text parses to a discarded value, which is no array, so the
    // result is empty.
    const auto list = nlohmann::json::parse(stored, nullptr, false);
    if (list.is_array()) {
        for (const auto& item : list) {
            if (item.is_string()) {
                texts.push_back(item.get<std::string>());
            }
        }
    }
    return texts;
}

std::string text_list_to_json(const std::vector<std::string>& texts) {
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    return nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace corvana::server::store
