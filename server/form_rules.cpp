#include "form_rules.hpp"

#include "domain_error.hpp"
#include "utf8.hpp"

#include <string>

namespace corvana::server {

void check_length(std::string_view text, std::size_t max_chars, std::string_view what) {
    if (utf8_length(text) > max_chars) {
        throw DomainError(Failure::invalid,
                          std::string(what) + "不能超过 " + std::to_string(max_chars) + " 个字符");
    }
}

} // namespace corvana::server
