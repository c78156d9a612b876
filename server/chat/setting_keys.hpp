// The tenant settings that shape a visitor's conversation: text values; quick questions a JSON
// array of texts.
#pragma once

#include <string_view>

namespace corvana::server::chat::setting_keys {

inline constexpr std::string_view welcome = "chat.welcome";
inline constexpr std::string_view welcome_en = "chat.welcome_en";
inline constexpr std::string_view fallback = "chat.fallback";
inline constexpr std::string_view fallback_en = "chat.fallback_en";
inline constexpr std::string_view quick_questions = "chat.quick_questions";

} // namespace corvana::server::chat::setting_keys
