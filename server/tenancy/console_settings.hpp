// The settings a tenant's administrator edits on the console's settings page: what visitors are
// greeted and answered with, whether the bot answers at all, and how the site widget looks. Stored
// as text in the tenant's key-value settings; read here with their types and defaults.
//
// Like the other store functions these run inside the caller's hold on the store.
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::tenancy {

namespace setting_keys {
inline constexpr std::string_view welcome_zh = "welcome_zh";
inline constexpr std::string_view welcome_en = "welcome_en";
inline constexpr std::string_view quick_questions_zh = "quick_questions_zh";
inline constexpr std::string_view quick_questions_en = "quick_questions_en";
inline constexpr std::string_view fallback_zh = "fallback_zh";
inline constexpr std::string_view fallback_en = "fallback_en";
inline constexpr std::string_view ai_enabled = "ai_enabled";
} // namespace setting_keys

inline constexpr std::size_t max_quick_questions = 4;

struct SettingPair {
    std::string key;
    std::string value;
};

// Every setting of the page and the others that pages read, saved or default: texts as text,
// `ai_enabled` as true/false, sizes, delays and counts as numbers.
nlohmann::json settings_json(store::Database& db, auth::TenantId tenant);

// Checks every pair before writing any: a known key, and a value its kind allows (numbers in their
// range, a colour "#rgb" or "#rrggbb", a side "left" or "right", "true" or "false", texts within
// their length). A blank value returns the key to its default. Failure::invalid naming the field.
void write_settings(store::Database& db, auth::TenantId tenant, const std::vector<SettingPair>& pairs,
                    std::int64_t now);

// The widget's settings, saved or default, as settings_json names them.
nlohmann::json widget_settings_json(store::Database& db, auth::TenantId tenant);

// A text setting: its saved value unless blank, else its default.
std::string setting_text(store::Database& db, auth::TenantId tenant, std::string_view key);
bool ai_enabled(store::Database& db, auth::TenantId tenant);
// The non-blank lines of a lines setting, at most max_quick_questions.
std::vector<std::string> setting_lines(store::Database& db, auth::TenantId tenant, std::string_view key);

} // namespace corvana::server::tenancy
