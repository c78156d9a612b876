#include "chat/text_folding.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace corvana::server::chat {

namespace {

// Blocks of letters and digits beyond ASCII (inclusive ranges). Punctuation inside a block is
// listed in `not_letters`.
constexpr std::array<std::pair<char32_t, char32_t>, 20> letter_blocks{{
    {0x00C0, 0x024F},   // Latin-1 letters, Latin Extended A and B
    {0x0370, 0x03FF},   // Greek
    {0x0400, 0x052F},   // Cyrillic
    {0x0531, 0x0587},   // Armenian
    {0x05D0, 0x05EA},   // Hebrew letters
    {0x0620, 0x064A},   // Arabic letters
    {0x0660, 0x0669},   // Arabic digits
    {0x0E01, 0x0E5B},   // Thai
    {0x1100, 0x11FF},   // Hangul Jamo
    {0x1E00, 0x1FFF},   // Latin Extended Additional, Greek Extended
    {0x3005, 0x3007},   // 々 〆 〇
    {0x3041, 0x30FF},   // Hiragana, Katakana
    {0x3400, 0x4DBF},   // CJK extension A
    {0x4E00, 0x9FFF},   // CJK unified ideographs
    {0xAC00, 0xD7A3},   // Hangul syllables
    {0xF900, 0xFAFF},   // CJK compatibility ideographs
    {0xFF10, 0xFF19},   // full-width digits (folded before they get here; kept for unfolded callers)
    {0xFF66, 0xFF9F},   // half-width Katakana
    {0x20000, 0x2FA1F}, // CJK extensions B onwards
    {0x30000, 0x3134F}, // CJK extension G
}};

constexpr std::u32string_view not_letters = U"\u00D7\u00F7\u037E\u0387\u30A0\u30FB";

} // namespace

char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int extra = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        ++at;
        return 0xFFFD;
    }
    if (at + static_cast<std::size_t>(extra) >= text.size()) {
        ++at;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((byte & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return value;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char32_t fold_width(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) {
        return c - 0xFEE0;
    }
    return c == 0x3000 ? U' ' : c;
}

char32_t fold(char32_t c) {
    c = fold_width(c);
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    return c;
}

bool is_han(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool is_latin_or_digit(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
}

bool is_word_character(char32_t c) {
    if (c < 0x80) {
        return is_latin_or_digit(c) || (c >= U'A' && c <= U'Z');
    }
    if (is_han(c)) {
        return true; // most of what is looked at, so decided first
    }
    if (not_letters.find(c) != std::u32string_view::npos) {
        return false;
    }
    return std::any_of(letter_blocks.begin(), letter_blocks.end(),
                       [c](const auto& block) { return c >= block.first && c <= block.second; });
}

} // namespace corvana::server::chat
