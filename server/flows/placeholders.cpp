/*
 * Fills the placeholders in a text from what a run has gathered so far. substitute scans for
 * braces, resolve decides whether the inside is a placeholder and fetches its value, and the value
 * is escaped for the place it goes into. The surrounding template is copied unescaped, and the
 * RunContext is only read.
 */
#include "flows/placeholders.hpp"

#include <charconv>
#include <cstdio>

namespace corvana::server::flows {

namespace {

bool is_name_char(char c) {
    // The dot belongs to the path syntax, and bytes from 0x80 up let names in Chinese or other
    // UTF-8 scripts through. A space or a quote ends the scan, which keeps ordinary JSON braces
    // from being taken for placeholders.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

std::string_view node_id(std::string_view reference, const RunContext& context) {
    if (reference == "node_n") {
        return context.latest;
    }
    // Ids win over names, but only ids of nodes that already have an output or an answer. An
    // unknown reference is returned as it is and then finds nothing.
    if (context.outputs.contains(std::string(reference)) ||
        context.answers.contains(std::string(reference))) {
        return reference;
    }
    const auto named = context.ids_by_name.find(reference);
    return named == context.ids_by_name.end() ? reference : std::string_view(named->second);
}

std::string member_text(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : value.is_null() ? std::string() : value.dump();
}

// The member at a dotted path: object keys, or indexes into arrays.
std::string json_member(const nlohmann::json& root, std::string_view path) {
    // Goes down one key at a time: for {"data":[{"n":5}]} the path data.0.n reaches the array,
    // then item 0, then 5, and gives "5". A missing key, a bad index or a path leading below a
    // plain value gives "".
    const nlohmann::json* at = &root;
    while (!path.empty()) {
        const auto dot = path.find('.');
        const auto key = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        if (at->is_object()) {
            const auto found = at->find(key);
            if (found == at->end()) {
                return {};
            }
            at = &*found;
        } else if (at->is_array()) {
            std::size_t index = 0;
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
            if (error != std::errc{} || end != key.data() + key.size() || index >= at->size()) {
                return {};
            }
            at = &(*at)[index];
        } else {
            return {};
        }
    }
    return member_text(*at);
}

// The value of a placeholder's inside, or nullopt when it is not a placeholder at all.
std::optional<std::string> resolve(std::string_view inside, const RunContext& context) {
    if (inside == "customer") {
        return context.customer;
    }
    if (constexpr std::string_view output = ".output"; inside.ends_with(output)) {
        const auto id = std::string(node_id(inside.substr(0, inside.size() - output.size()), context));
        const auto found = context.outputs.find(id);
        return found == context.outputs.end() ? std::string() : found->second;
    }
    // For api1.json.data.0 the id is api1, and the path starts 6 characters further on, past
    // ".json.", at data.0.
    if (const auto json_at = inside.find(".json."); json_at != std::string_view::npos && json_at > 0) {
        const auto id = std::string(node_id(inside.substr(0, json_at), context));
        const auto found = context.answers.find(id);
        return found == context.answers.end() ? std::string()
                                              : json_member(found->second, inside.substr(json_at + 6));
    }
    return std::nullopt;
}

std::string escaped(const std::string& value, Escape escape) {
    switch (escape) {
    case Escape::json:
        return json_escaped(value);
    case Escape::url:
        return url_encoded(value);
    case Escape::none:
        break;
    }
    return value;
}

} // namespace

std::string json_escaped(std::string_view value) {
    // Dumping a string gives a quoted JSON literal; the quotes are cut off because the template
    // has its own. Invalid UTF-8 is replaced, where the default handler would throw.
    const auto quoted =
        nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

std::string url_encoded(std::string_view value) {
    std::string encoded;
    for (const char c : value) {
        // Unsigned, or a byte such as 0xE4 could turn negative and print as more than two digits;
        // hex has room for just %E4 and the closing zero.
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            encoded += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            encoded += hex;
        }
    }
    return encoded;
}

std::string substitute(std::string_view text, const RunContext& context, Escape escape) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find('{', at);
        if (open == std::string_view::npos) {
            break;
        }
        auto close = open + 1;
        while (close < text.size() && is_name_char(text[close])) {
            ++close;
        }
        out.append(text.substr(at, open - at));
        const auto value = close < text.size() && text[close] == '}'
                               ? resolve(text.substr(open + 1, close - open - 1), context)
                               : std::nullopt;
        if (value) {
            out += escaped(*value, escape);
            at = close + 1;
        } else {
            // Only the brace is copied and the scan resumes right after it, so an inner
            // placeholder is still found: with customer "hi", {{customer}} becomes {hi}. Filled-in
            // values are not scanned again, so braces in a customer's message stay text.
            out += '{';
            at = open + 1;
        }
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

} // namespace corvana::server::flows
