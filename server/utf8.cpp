/*
 * Checks, counts, cuts and trims UTF-8 by looking at single bytes, without decoding code points.
 * Counting and cutting rest on the same fact: a character has exactly one byte that is not a
 * continuation byte. Neither checks its input, so their results are whole characters only for text
 * that is_valid_utf8 accepts.
 */
#include "utf8.hpp"

#include <algorithm>

namespace corvana::server {

namespace {

// The top two bits of a continuation byte are 10: 0xAF & 0xC0 gives 0x80, while the lead byte 0xE5
// gives 0xC0.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

constexpr std::string_view ideographic_space = "\u3000";

} // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The allowed range of the second byte narrows for the leads that could start an overlong
        // form (E0, F0), a surrogate (ED) or a code point beyond U+10FFFF (F4).
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else {
            // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
            // to FF end here.
            return false;
        }
        // Must come before the reads below: a sequence cut off by the end of the text would be
        // read past its end.
        if (text.size() - at < length) {
            return false;
        }
        const auto second = static_cast<unsigned char>(text[at + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (!is_continuation(text[at + i])) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

std::size_t utf8_length(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

std::string utf8_prefix(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The count rises only at the start of a character. "密码" with max_chars 1: byte 0 makes it
        // 1, bytes 1 and 2 are skipped, and byte 3 finds it equal to 1, so three bytes are kept.
        if (!is_continuation(text[at]) && chars++ == max_chars) {
            return std::string(text.substr(0, at));
        }
    }
    return std::string(text);
}

std::string_view trim(std::string_view text) {
    for (;;) {
        if (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
        } else if (text.starts_with(ideographic_space)) {
            // Taken off as a whole, since its bytes mean nothing alone. One blank goes per pass,
            // so mixed runs of both kinds disappear.
            text.remove_prefix(ideographic_space.size());
        } else {
            break;
        }
    }
    for (;;) {
        if (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
            text.remove_suffix(1);
        } else if (text.ends_with(ideographic_space)) {
            text.remove_suffix(ideographic_space.size());
        } else {
            break;
        }
    }
    return text;
}

} // namespace corvana::server
