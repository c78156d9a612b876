/*
 * Shared checks for form input, which throw on the first broken rule. The list check cleans each
 * text before it measures or counts, so blanks and repeats use up none of the allowance.
 */
#include "form_rules.hpp"

#include "domain_error.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <string>

namespace corvana::server {

void check_length(std::string_view text, std::size_t max_chars, std::string_view what) {
    if (utf8_length(text) > max_chars) {
        throw DomainError(Failure::invalid,
                          std::string(what) + "不能超过 " + std::to_string(max_chars) + " 个字符");
    }
}

std::vector<std::string> checked_text_list(const std::vector<std::string>& texts, std::size_t max_items,
                                           std::size_t max_chars, std::string_view what) {
    std::vector<std::string> kept;
    for (const auto& text : texts) {
        auto item = std::string(trim(text));
        // Repeats are found after trimming and by exact bytes: " a ", "a" and "A" leave "a" and
        // "A", which passes with max_items of 2.
        if (!item.empty() && std::find(kept.begin(), kept.end(), item) == kept.end()) {
            check_length(item, max_chars, what);
            kept.push_back(std::move(item));
        }
    }
    if (kept.size() > max_items) {
        throw DomainError(Failure::invalid, std::string(what) + "最多 " + std::to_string(max_items) + " 个");
    }
    return kept;
}

} // namespace corvana::server
