// Finding the phrases of a small lexicon in a customer's message, with the words that change them:
// a negator ("不", "not") or an intensifier ("很", "very") shortly before a phrase.
//
// Text and phrases are compared folded (full-width as half-width, lower case), with runs of spaces
// and symbols as one space. Chinese has no spaces, so phrases match as substrings; a Latin phrase
// matches whole words only ("no" is not found in "know"). At each place the longest phrase wins and
// matches never overlap: "不错" is praise, not "不" before "错".
//
// Distances are counted in units: a CJK (or other non-Latin) letter is one unit, a Latin word or
// number one unit. A negator or an intensifier reaches the next cue when at most `modifier_reach`
// units stand between them and no clause ends in between (，。！？,.!?;: and line breaks end one);
// each modifies one cue only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvana::server::chat {

enum class PhraseRole {
    cue,         // what the caller counts
    negator,     // turns the next cue around
    intensifier, // strengthens the next cue
    neutral,     // matched only so that the cues inside it are not: "麻烦您" holds "烦"
};

struct Phrase {
    std::string text;
    PhraseRole role = PhraseRole::cue;
    double weight = 0; // the caller's, carried along
};

inline constexpr std::size_t modifier_reach = 2;

struct CueHit {
    std::size_t phrase = 0;                // index in the scanner's phrases
    std::optional<std::size_t> negated_by; // the negator that reaches it
    bool intensified = false;              // an intensifier reaches it, and not from behind its negator
};

struct ScannedText {
    std::vector<CueHit> cues; // in text order
    std::size_t extent = 0;   // the text's extent (see PhraseScanner::extent)
    int emphatic_runs = 0;    // runs of two or more of ! and ? ("！！", "?!", "???")
    int shouted_words = 0;    // Latin words of three or more letters, all capitals
};

class PhraseScanner {
  public:
    explicit PhraseScanner(std::vector<Phrase> phrases);

    ScannedText scan(std::string_view text) const;

    const Phrase& phrase(std::size_t index) const { return phrases_[index]; }
    std::size_t size() const { return phrases_.size(); }

    // How much text a phrase stands for: one per CJK (or other non-Latin) letter, two per Latin word
    // or number, since a word carries about what two Chinese characters do.
    std::size_t extent(std::size_t index) const { return extents_[index]; }

  private:
    std::vector<Phrase> phrases_;
    std::vector<std::u32string> folded_;
    std::vector<std::size_t> extents_;
    std::unordered_map<char32_t, std::vector<std::size_t>> by_first_character_; // longest first
};

// The scanner of the phrases that `key` stands for, built by `phrases` on first use and kept for the
// calls after (a bounded number of them): building one costs far more than a scan, and the engine
// scans the same rules' keywords with every message.
std::shared_ptr<const PhraseScanner> remembered_scanner(const std::string& key,
                                                        const std::function<std::vector<Phrase>()>& phrases);

} // namespace corvana::server::chat
