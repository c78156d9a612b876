/*
 * Splits request targets into views and decodes their escapes into new strings. Splitting comes
 * before decoding throughout, so an escaped delimiter stays data.
 */
#include "http/url.hpp"

namespace corvana::server::http {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// Both views point into the caller's text. The fragment goes first, so a '?' behind '#' starts no
// query: "/a?b=1#c?d" gives "/a" and "b=1".
Target split_target(std::string_view target) {
    const auto end = target.find('#');
    const auto without_fragment = target.substr(0, end);
    const auto question = without_fragment.find('?');
    if (question == std::string_view::npos) {
        return {without_fragment, {}};
    }
    return {without_fragment.substr(0, question), without_fragment.substr(question + 1)};
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // Decoded bytes are not looked at again: "%2541" becomes "%41", and "%2B" (2 * 16
                // + 11 = 43) stays a plus even when plus_is_space is set.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
    return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = pair.find('=');
        const auto name = pair.substr(0, eq);
        if (percent_decode(name, true) == key) {
            // A key without '=' is present with an empty value: "flag&x=1" yields "" for "flag",
            // not nullopt.
            return eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1), true);
        }
    }
    return std::nullopt;
}

} // namespace corvana::server::http
