/*
 * Keeps the table `entries` as the one description of a tenant's settings and runs both reading
 * and writing through it. A write looks its key up there, passes the value through `checked`, and
 * then stores it as text or deletes the row when it is blank. A read takes the stored text or the
 * entry's fallback, and `typed` turns it into a JSON boolean, number or string. Fallbacks are
 * filled in on reading, so changing one here also changes what tenants without a saved value get.
 */
#include "tenancy/console_settings.hpp"

#include "domain_error.hpp"
#include "tenancy/tenant_settings.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace corvana::server::tenancy {

namespace {

using nlohmann::json;

// Decides both the check before saving and the JSON type on reading. A new kind needs its case in
// `checked`; `typed` hands it out as a string unless it gets one there too.
enum class Kind { text, lines, boolean, number, colour, side };

struct Entry {
    std::string_view key;
    std::string_view label; // names the field in a refusal
    Kind kind;
    std::string_view fallback;
    std::int64_t min = 0; // numbers; for texts the most characters
    // Inclusive upper bound of a number, or the most characters of a text or lines setting; not
    // read for the other kinds.
    std::int64_t max = 0;
};

constexpr std::int64_t long_text = 1000;
constexpr std::int64_t short_text = 60;

// Each key once, in the order the settings page saves them.
constexpr Entry entries[] = {
    {"welcome_zh", "欢迎语（中文）", Kind::text, "您好，我是智能客服助手，请问有什么可以帮您？", 0,
     long_text},
    {"welcome_en", "欢迎语（English）", Kind::text, "Hello! I'm your AI assistant. How can I help you?", 0,
     long_text},
    {"quick_questions_zh", "快捷问题（中文）", Kind::lines, "", 0, long_text},
    {"quick_questions_en", "快捷问题（English）", Kind::lines,
     "Where is your address?\nBusiness hours?\nHow much does it cost?", 0, long_text},
    {"fallback_zh", "兜底话术（中文）", Kind::text,
     "抱歉，这个问题我暂时无法回答。您可以换个问法，或点击「转人工」联系人工客服。", 0, long_text},
    {"fallback_en", "兜底话术（English）", Kind::text,
     "Sorry, I cannot answer this accurately at the moment. Please contact a human agent.", 0, long_text},
    {"ai_enabled", "AI 自动应答", Kind::boolean, "true"},
    {"widget_width", "窗口宽度", Kind::number, "368", 300, 520},
    {"widget_height", "窗口高度", Kind::number, "520", 360, 800},
    {"widget_primary_color", "主题色", Kind::colour, "#2563eb"},
    {"widget_position", "悬浮位置", Kind::side, "right"},
    {"widget_auto_open", "自动弹窗延迟", Kind::number, "0", 0, 3600},
    {"widget_title_zh", "窗口标题（中文）", Kind::text, "Corvana智能客服", 0, short_text},
    {"widget_title_en", "窗口标题（English）", Kind::text, "Corvana Cloud Support", 0, short_text},
    {"widget_subtitle_zh", "副标题（中文）", Kind::text, "AI 智能客服 · 7×24 在线", 0, short_text},
    {"widget_subtitle_en", "副标题（English）", Kind::text, "AI Customer Service · 24/7 Online", 0,
     short_text},
    {"widget_bubble_text_zh", "悬浮气泡文案（中文）", Kind::text, "在线咨询", 0, short_text},
    {"widget_bubble_text_en", "悬浮气泡文案（English）", Kind::text, "Chat with us", 0, short_text},
    {"widget_quick_limit", "快捷问题显示数量", Kind::number, "2", 1, 4},
    {"widget_quick_label_zh", "快捷问题区标签（中文）", Kind::text, "猜您想问", 0, short_text},
    {"widget_quick_label_en", "快捷问题区标签（English）", Kind::text, "You may ask", 0, short_text},
    {"log_retention_days", "日志留存天数", Kind::number, "180", 180, 3650},
};

// The result points into the static table, so it stays valid: write_settings keeps such pointers
// between its two passes. Null means there is no such setting.
const Entry* entry_of(std::string_view key) {
    const auto* const found = std::ranges::find(entries, key, &Entry::key);
    return found == std::end(entries) ? nullptr : &*found;
}

const Entry& known(std::string_view key) {
    const auto* entry = entry_of(key);
    if (entry == nullptr) {
        // A logic_error rather than a DomainError: keys that reach this point are expected to be
        // constants of the program, not input.
        throw std::logic_error("unknown tenant setting " + std::string(key));
    }
    return *entry;
}

std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be consumed: "12px" stops at "p" and gives nothing, as do "", "+5" and a
    // number too large for 64 bits.
    return error == std::errc{} && stop == end ? std::optional(value) : std::nullopt;
}

bool is_colour(std::string_view text) {
    // The length test comes first, so front() is not called on an empty text. The cast below is
    // needed because isxdigit is undefined for negative char values.
    return (text.size() == 4 || text.size() == 7) && text.front() == '#' &&
           std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Label and rule join into one sentence: a widget_width of 200 gives "窗口宽度应为 300 到 520 之间的整数".
[[noreturn]] void refuse(const Entry& entry, std::string_view rule) {
    throw DomainError(Failure::invalid, std::string(entry.label) + std::string(rule));
}

// The value to store, already checked; "" returns the key to its default.
std::string checked(const Entry& entry, std::string_view value) {
    // Checks run on the trimmed copy, so " left " is accepted and saved as "left".
    auto text = std::string(trim(value));
    if (text.empty()) {
        return text;
    }
    switch (entry.kind) {
    case Kind::text:
    case Kind::lines:
        // Counted with utf8_length, not size(), since a Chinese character takes several bytes.
        if (utf8_length(text) > static_cast<std::size_t>(entry.max)) {
            refuse(entry, "不能超过 " + std::to_string(entry.max) + " 个字符");
        }
        // Lines keep their text as submitted; setting_lines trims them one by one on reading.
        return entry.kind == Kind::lines ? std::string(value) : text;
    case Kind::boolean:
        if (text != "true" && text != "false") {
            refuse(entry, "应为 true 或 false");
        }
        return text;
    case Kind::number: {
        const auto number = whole_number(text);
        if (!number || *number < entry.min || *number > entry.max) {
            refuse(entry,
                   "应为 " + std::to_string(entry.min) + " 到 " + std::to_string(entry.max) + " 之间的整数");
        }
        // Written back from the parsed number, so "0400" is stored as "400".
        return std::to_string(*number);
    }
    case Kind::colour:
        if (!is_colour(text)) {
            refuse(entry, "应为 #rgb 或 #rrggbb 形式的颜色");
        }
        return text;
    case Kind::side:
        if (text != "left" && text != "right") {
            refuse(entry, "应为 left 或 right");
        }
        return text;
    }
    return text;
}

// A stored blank counts as absent. Other stored text is returned as it is, without running
// `checked` again.
std::string stored_or_default(store::Database& db, auth::TenantId tenant, const Entry& entry) {
    auto value = find_setting(db, tenant, entry.key);
    return value && !trim(*value).empty() ? std::move(*value) : std::string(entry.fallback);
}

json typed(const Entry& entry, const std::string& value) {
    switch (entry.kind) {
    case Kind::boolean:
        return value == "true";
    case Kind::number:
        // Stored text that is no whole number falls back to the entry's default: "abc" for
        // widget_width reads as 368.
        return whole_number(value).value_or(whole_number(entry.fallback).value_or(0));
    default:
        return value;
    }
}

} // namespace

json settings_json(store::Database& db, auth::TenantId tenant) {
    auto settings = json::object();
    for (const auto& entry : entries) {
        settings[std::string(entry.key)] = typed(entry, stored_or_default(db, tenant, entry));
    }
    return settings;
}

void write_settings(store::Database& db, auth::TenantId tenant, const std::vector<SettingPair>& pairs,
                    std::int64_t now) {
    // Filled completely before the first write, so a refusal at the last pair leaves the earlier
    // ones unsaved as well.
    std::vector<std::pair<const Entry*, std::string>> accepted;
    for (const auto& pair : pairs) {
        const auto* entry = entry_of(pair.key);
        if (entry == nullptr) {
            throw DomainError(Failure::invalid, "未知的设置项：" + pair.key);
        }
        accepted.emplace_back(entry, checked(*entry, pair.value));
    }
    // In the order given, so when a key comes twice the later pair decides, even if it is blank
    // and removes what the first one stored.
    for (const auto& [entry, value] : accepted) {
        if (value.empty()) {
            remove_setting(db, tenant, entry->key);
        } else {
            put_setting(db, tenant, entry->key, value, now);
        }
    }
}

json widget_settings_json(store::Database& db, auth::TenantId tenant) {
    auto widget = json::object();
    for (const auto& entry : entries) {
        // The name alone selects what the open widget route shows: a new entry starting with
        // "widget_" becomes public.
        if (entry.key.starts_with("widget_")) {
            widget[std::string(entry.key)] = typed(entry, stored_or_default(db, tenant, entry));
        }
    }
    return widget;
}

std::string setting_text(store::Database& db, auth::TenantId tenant, std::string_view key) {
    return stored_or_default(db, tenant, known(key));
}

bool ai_enabled(store::Database& db, auth::TenantId tenant) {
    // The bot is on unless the text is exactly "false".
    return setting_text(db, tenant, setting_keys::ai_enabled) != "false";
}

std::vector<std::string> setting_lines(store::Database& db, auth::TenantId tenant, std::string_view key) {
    const auto text = setting_text(db, tenant, key);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\n\nb" (size 4) gives "a" from 0 to 1, a blank at 2 that is skipped and not counted, and
    // "b" from 3 to 4; start is then 5 and the loop ends.
    while (start <= text.size() && lines.size() < max_quick_questions) {
        const auto end = std::min(text.find('\n', start), text.size());
        const auto line = trim(std::string_view(text).substr(start, end - start));
        if (!line.empty()) {
            lines.emplace_back(line);
        }
        start = end + 1;
    }
    return lines;
}

} // namespace corvana::server::tenancy
