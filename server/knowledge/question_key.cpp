/*
 * Reduces questions to comparison keys, folding each character before testing and keeping it, so
 * variants meet in one form.
 */
#include "knowledge/question_key.hpp"

#include "chat/text_folding.hpp"

namespace corvana::server::knowledge {

std::string question_key(std::string_view question) {
    std::string key;
    key.reserve(question.size());
    for (std::size_t at = 0; at < question.size();) {
        const auto c = chat::fold(chat::next_code_point(question, at));
        if (chat::is_word_character(c)) {
            chat::append_utf8(key, c);
        }
    }
    return key;
}

std::vector<std::string> question_keys(std::string_view question) {
    std::vector<std::string> keys;
    while (!question.empty()) {
        const auto end = question.find_first_of("\r\n");
        auto key = question_key(question.substr(0, end));
        if (!key.empty()) {
            keys.push_back(std::move(key));
        }
        // Each line break character ends a line, so "\r\n" leaves an empty piece between its two
        // characters; that piece has no key and is dropped.
        question = end == std::string_view::npos ? std::string_view{} : question.substr(end + 1);
    }
    return keys;
}

} // namespace corvana::server::knowledge
