// Live translation between a visitor's language and an agent's, behind a provider interface.
//
// No provider ships with the reference server: without one, translating answers a clear error
// (503 "翻译服务未配置") and the desk shows the original text, as it does for any failed translation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

struct Language {
    std::string_view code;
    std::string_view name;
};

// The languages the desk offers.
const std::vector<Language>& languages();
bool is_language(std::string_view code);

class Translator {
  public:
    virtual ~Translator() = default;
    // The text in the target language; throws std::exception when the provider fails.
    virtual std::string translate(std::string_view text, std::string_view target) = 0;
};

} // namespace corvana::server::desk
