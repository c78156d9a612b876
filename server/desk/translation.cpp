/*
 * Holds the fixed set of languages offered and checks codes against it; the list is built on first
 * use and then shared by reference.
 */
#include "desk/translation.hpp"

#include <algorithm>

namespace corvana::server::desk {

const std::vector<Language>& languages() {
    static const std::vector<Language> all{{"zh", "中文"},       {"en", "English"},  {"ja", "日本語"},
                                           {"ko", "한국어"},     {"fr", "Français"}, {"de", "Deutsch"},
                                           {"es", "Español"},    {"ru", "Русский"},  {"th", "ไทย"},
                                           {"vi", "Tiếng Việt"}, {"ar", "العربية"},  {"pt", "Português"}};
    return all;
}

// Exact match on the code: "en" passes, while "EN" and an empty string do not.
bool is_language(std::string_view code) {
    return std::ranges::any_of(languages(),
                               [code](const Language& language) { return language.code == code; });
}

} // namespace corvana::server::desk
