// Sensitive words: the normalised form both sides are compared in, and the one-pass scan.
#include "chat/sensitive_words.hpp"

#include <gtest/gtest.h>
#include <random>

namespace corvana::server::testing {
namespace {

using chat::SensitiveAction;
using chat::SensitiveMatcher;
using Words = std::vector<std::string>;

TEST(SensitiveWordsTest, NormalisedFormKeepsOnlyLettersDigitsAndCjk) {
    struct Case {
        const char* text;
        const char* normalised;
    };
    // Full-width letters and digits become plain ones and case is folded beyond ASCII, but accents
    // and "ß" stay, and hiragana is not turned into katakana.
    const Case cases[] = {
        {"违 禁 词", "违禁词"},
        {"违*禁-词！", "违禁词"},
        {"ＶＩＯＬＡＴＥ１２", "violate12"},
        {"Vio-late", "violate"},
        {"违\u3000禁\u200b词\u200d", "违禁词"}, // ideographic space, zero-width space and joiner
        {"坏😀词🙂", "坏词"},
        {"ÀÉÎ Straße ΑΒΓ ДОМ", "àéîstraßeαβγдом"},
        {"かな・カナ", "かなカナ"},
        {"a\xff"
         "b\xe4\xb8",
         "ab"}, // malformed bytes go like symbols
        {"", ""},
        {"!!! ...", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(chat::normalised_for_matching(c.text), c.normalised);
    }
}

TEST(SensitiveWordsTest, ScanFindsEveryWordOnceWhateverItsDisguise) {
    // Words are given as an administrator might type them and normalised by the matcher, while
    // results carry the original spelling: "ＶＩＯＬＡＴＥ" in a text is reported as "VIOLATE".
    const SensitiveMatcher matcher{{
        {1, "违禁词", SensitiveAction::block},
        {2, "敏感", SensitiveAction::block},
        {3, "感词", SensitiveAction::flag},
        {4, "VIOLATE", SensitiveAction::block},
        {5, "spam", SensitiveAction::flag},
        {6, "spammer", SensitiveAction::block},
        {7, "微信号", SensitiveAction::flag},
        {8, "加v信", SensitiveAction::block},
        {9, "*** ", SensitiveAction::block}, // nothing left once normalised: ignored
        {10, "he", SensitiveAction::flag},
        {11, "she", SensitiveAction::flag},
        {12, "hers", SensitiveAction::flag},
    }};
    // Twelve words go in; number 9 is all symbols and is dropped. Kept as an empty word, it would
    // match everywhere.
    EXPECT_EQ(matcher.size(), 11U);
    struct Case {
        const char* text;
        Words blocked;
        Words flagged;
    };
    // The vectors are compared in order. In "ushers", "she" and "he" end at the same letter and
    // the longer comes first; "hers" ends later and follows.
    const Case cases[] = {
        {"这是违禁词", {"违禁词"}, {}},
        {"违 禁 词、违*禁*词", {"违禁词"}, {}}, // found twice, reported once
        {"ＶＩＯＬＡＴＥ", {"VIOLATE"}, {}},
        {"don't vio-late it", {"VIOLATE"}, {}},
        // Overlapping words are both found.
        {"敏感词", {"敏感"}, {"感词"}},
        // A word that is a prefix of another: both, in the order they end.
        {"spammer", {"spammer"}, {"spam"}},
        {"SPAM only", {}, {"spam"}},
        // Words inside words, found through the automaton's suffix links.
        {"ushers", {}, {"she", "he", "hers"}},
        {"加Ｖ信，微信号123", {"加v信"}, {"微信号"}},
        {"", {}, {}},
        {"*** ", {}, {}},
        {"\xe8\xbf\x9d\xff禁词", {"违禁词"}, {}}, // a bad byte inside the word is removed like a symbol
        {"完全正常的一句话", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto scan = matcher.scan(c.text);
        EXPECT_EQ(scan.blocked, c.blocked);
        EXPECT_EQ(scan.flagged, c.flagged);
        // Blocking and flagging are independent: "敏感词" does both, one through each of its
        // overlapping words.
        EXPECT_EQ(scan.blocks(), !c.blocked.empty());
        EXPECT_EQ(scan.flags(), !c.flagged.empty());
    }
}

TEST(SensitiveWordsTest, WordsThatNormaliseAlikeAreOneEntryAndBlockWins) {
    struct Case {
        std::vector<chat::SensitiveWord> words;
        Words blocked;
        Words flagged;
    };
    // The reported spelling is that of the entry that wins: "坏 词" in the first case, because the
    // blocking word replaces the flagged one. With equal actions the first spelling stays, as in
    // the third case.
    const Case cases[] = {
        {{{1, "坏词", SensitiveAction::flag}, {2, "坏 词", SensitiveAction::block}}, {"坏 词"}, {}},
        {{{1, "坏词", SensitiveAction::block}, {2, "坏词", SensitiveAction::flag}}, {"坏词"}, {}},
        {{{1, "坏词", SensitiveAction::flag}, {2, "坏-词", SensitiveAction::flag}}, {}, {"坏词"}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        const SensitiveMatcher matcher{c.words};
        const auto scan = matcher.scan("有个坏词");
        EXPECT_EQ(scan.blocked, c.blocked);
        EXPECT_EQ(scan.flagged, c.flagged);
        // Zero for the empty list, one for each pair.
        EXPECT_LE(matcher.size(), 1U);
    }
    // A matcher built without words can be scanned and finds nothing.
    EXPECT_FALSE(SensitiveMatcher{}.scan("坏词").blocks());
}

TEST(SensitiveWordsTest, RandomBytesNeitherCrashNorMatchOutsideTheirNormalisedForm) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random{20261216};
    // Drawn as int because the standard distribution is not defined for character types; each
    // value is narrowed to a char below.
    std::uniform_int_distribution<int> byte{0, 255};
    const SensitiveMatcher matcher{{{1, "ab", SensitiveAction::block}, {2, "违禁", SensitiveAction::flag}}};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 63 and start over, so the empty text and sequences cut off at the
        // end come up many times.
        std::string text(static_cast<std::size_t>(round % 64), '\0');
        for (auto& c : text) {
            c = static_cast<char>(byte(random));
        }
        const auto normalised = chat::normalised_for_matching(text);
        // Normalising twice changes nothing. Words and texts can therefore be compared in this
        // form however often either has passed through it.
        EXPECT_EQ(chat::normalised_for_matching(normalised), normalised);
        const auto scan = matcher.scan(text);
        // A plain substring search serves as the independent answer. It works because both words
        // are already in normalised form, and the scan must agree with it in both directions: no
        // match missed and none invented.
        EXPECT_EQ(scan.blocks(), normalised.find("ab") != std::string::npos);
        EXPECT_EQ(scan.flags(), normalised.find("违禁") != std::string::npos);
    }
}

} // namespace
} // namespace corvana::server::testing
