/*
 * Finds lexicon phrases in a message in one left-to-right pass over a folded copy of it. `Folder`
 * takes the text one code point at a time and records, beside each kept character, the running
 * unit and clause counts; the constructor folds the phrases the same way, so that the two compare
 * character by character. `scan` then tries phrases by first character, remembers the latest
 * negator and intensifier, and settles them at the next cue by comparing those counts.
 * `remembered_scanner` shares finished scanners between callers under a mutex.
 */
#include "chat/phrase_scanner.hpp"

#include "chat/text_folding.hpp"

#include <algorithm>
#include <mutex>

namespace corvana::server::chat {

namespace {

constexpr char32_t clause_end = U'\n';

// Checked on width-folded text, so the full-width ，！？；： arrive as their ASCII forms.
bool ends_clause(char32_t c) {
    return std::u32string_view(U",.!?;:\n\r\u3002\uFF61\u2026").find(c) != std::u32string_view::npos;
}

bool latin_word_character(char32_t c) {
    return is_latin_or_digit(c) || c == U'\'';
}

// The folded text, and for each of its characters the number of units begun so far and the number
// of clauses ended so far.
struct FoldedText {
    std::u32string chars;
    std::vector<std::size_t> unit;
    std::vector<std::size_t> clause;
    std::size_t extent = 0;
    int emphatic_runs = 0;
    int shouted_words = 0;
};

class Folder {
  public:
    void add(char32_t original) {
        const auto wide_folded = fold_width(original);
        // Emphasis and capitals are counted before `fold` lowers the case and before runs of marks
        // shrink to one gap, since neither survives in the folded text.
        count_emphasis(wide_folded);
        count_shouting(wide_folded);
        auto c = fold(wide_folded);
        if (c == U'\u2019') {
            c = U'\'';
        }
        // An apostrophe stays only after a letter or digit, as in "don't"; elsewhere, as with an
        // opening quote, it becomes a gap.
        if (c == U'\'' && (out_.chars.empty() || !is_latin_or_digit(out_.chars.back()))) {
            c = U' ';
        }
        if (is_word_character(c) || c == U'\'') {
            push_word_character(c);
        } else if (ends_clause(wide_folded)) {
            push_gap(clause_end);
        } else {
            push_gap(U' ');
        }
    }

    FoldedText finish() {
        // The space closes a run of marks or a capitalised word that reaches the end of the text;
        // without it a final "HELP" would go uncounted.
        count_emphasis(U' ');
        count_shouting(U' ');
        while (!out_.chars.empty() && (out_.chars.back() == U' ' || out_.chars.back() == clause_end)) {
            pop();
        }
        return std::move(out_);
    }

  private:
    // "iPhone 很好" gives 3 units and an extent of 4: the word adds 1 and 2, each Chinese character
    // 1 and 1.
    void push_word_character(char32_t c) {
        if (!latin_word_character(c)) {
            ++units_;
            out_.extent += 1;
        } else if (out_.chars.empty() || !latin_word_character(out_.chars.back())) {
            ++units_;
            out_.extent += 2;
        }
        push(c);
    }

    // Keeps one gap at most between words and none at the start, and lets a clause end replace a
    // space: "a , b" becomes "a", `clause_end`, "b".
    void push_gap(char32_t gap) {
        if (out_.chars.empty()) {
            return;
        }
        if (out_.chars.back() == U' ' || out_.chars.back() == clause_end) {
            if (gap == U' ' || out_.chars.back() == clause_end) {
                return;
            }
            pop();
        }
        if (gap == clause_end) {
            ++clauses_;
        }
        push(gap);
    }

    void push(char32_t c) {
        out_.chars.push_back(c);
        out_.unit.push_back(units_);
        out_.clause.push_back(clauses_);
    }

    // Only gaps are popped, so `units_` needs no undoing.
    void pop() {
        if (out_.chars.back() == clause_end) {
            --clauses_;
        }
        out_.chars.pop_back();
        out_.unit.pop_back();
        out_.clause.pop_back();
    }

    void count_emphasis(char32_t c) {
        if (c == U'!' || c == U'?') {
            ++marks_;
            return;
        }
        if (marks_ >= 2) {
            ++out_.emphatic_runs;
        }
        marks_ = 0;
    }

    // Any character but an ASCII letter ends the word, digits and apostrophes included: "OK" is
    // too short, while "ABC1" counts.
    void count_shouting(char32_t c) {
        const bool capital = c >= U'A' && c <= U'Z';
        if (capital || (c >= U'a' && c <= U'z')) {
            ++letters_;
            all_capitals_ = all_capitals_ && capital;
            return;
        }
        if (letters_ >= 3 && all_capitals_) {
            ++out_.shouted_words;
        }
        letters_ = 0;
        all_capitals_ = true;
    }

    FoldedText out_;
    std::size_t units_ = 0;
    std::size_t clauses_ = 0;
    int marks_ = 0;
    int letters_ = 0;
    bool all_capitals_ = true;
};

FoldedText fold_text(std::string_view text) {
    Folder folder;
    for (std::size_t at = 0; at < text.size();) {
        folder.add(next_code_point(text, at));
    }
    return folder.finish();
}

// A negator or an intensifier waiting for the cue it modifies.
struct Modifier {
    bool waiting = false;
    std::size_t phrase = 0;
    std::size_t start = 0;    // where it begins in the folded text
    std::size_t end_unit = 0; // the unit it ends in
    std::size_t clause = 0;
};

// In "不是很好" with 不 as negator and 好 as cue, the units are 1 and 4, so 4 - 1 - 1 = 2 stand between
// and it reaches. A cue starts in a later unit than its modifier ends in, which keeps the unsigned
// subtraction from wrapping.
bool reaches(const Modifier& modifier, const FoldedText& text, std::size_t at) {
    return modifier.waiting && text.clause[at] == modifier.clause &&
           text.unit[at] - modifier.end_unit - 1 <= modifier_reach;
}

} // namespace

PhraseScanner::PhraseScanner(std::vector<Phrase> phrases) : phrases_(std::move(phrases)) {
    for (std::size_t i = 0; i < phrases_.size(); ++i) {
        auto folded = fold_text(phrases_[i].text);
        extents_.push_back(folded.extent);
        // A phrase that folds to nothing can never match, but keeps its place in `extents_` and
        // `folded_`, whose indexes follow `phrases_`.
        if (!folded.chars.empty()) {
            by_first_character_[folded.chars.front()].push_back(i);
        }
        folded_.push_back(std::move(folded.chars));
    }
    for (auto& [first, candidates] : by_first_character_) {
        // `scan` takes the first candidate that fits, so longer ones must come first; equal
        // lengths keep the order given.
        std::stable_sort(candidates.begin(), candidates.end(), [this](std::size_t a, std::size_t b) {
            return folded_[a].size() > folded_[b].size();
        });
    }
}

ScannedText PhraseScanner::scan(std::string_view text) const {
    const auto folded = fold_text(text);
    const auto& chars = folded.chars;
    ScannedText scanned{{}, folded.extent, folded.emphatic_runs, folded.shouted_words};
    Modifier negator;
    Modifier intensifier;
    for (std::size_t at = 0; at < chars.size();) {
        const auto c = chars[at];
        const bool inside_word = at > 0 && latin_word_character(c) && latin_word_character(chars[at - 1]);
        const auto candidates = by_first_character_.find(c);
        if (inside_word || candidates == by_first_character_.end()) {
            ++at;
            continue;
        }
        std::optional<std::size_t> found;
        for (const auto index : candidates->second) {
            const auto& phrase = folded_[index];
            const auto end = at + phrase.size();
            if (end <= chars.size() && std::u32string_view(chars).substr(at, phrase.size()) == phrase &&
                (!latin_word_character(phrase.back()) || end == chars.size() ||
                 !latin_word_character(chars[end]))) {
                found = index;
                break;
            }
        }
        if (!found) {
            ++at;
            continue;
        }
        const auto end = at + folded_[*found].size();
        const Modifier here{true, *found, at, folded.unit[end - 1], folded.clause[at]};
        switch (phrases_[*found].role) {
        case PhraseRole::negator:
            negator = here;
            break;
        case PhraseRole::intensifier:
            intensifier = here;
            break;
        case PhraseRole::neutral:
            break;
        case PhraseRole::cue: {
            CueHit hit{*found, std::nullopt, false};
            if (reaches(negator, folded, at)) {
                hit.negated_by = negator.phrase;
            }
            // "很不好" is intensified, its 很 standing before the negator; in "不很好" the 很 comes after
            // it and does not count.
            hit.intensified =
                reaches(intensifier, folded, at) && !(hit.negated_by && intensifier.start > negator.start);
            scanned.cues.push_back(hit);
            negator.waiting = false;
            intensifier.waiting = false;
            break;
        }
        }
        at = end;
    }
    return scanned;
}

std::shared_ptr<const PhraseScanner> remembered_scanner(const std::string& key,
                                                        const std::function<std::vector<Phrase>()>& phrases) {
    constexpr std::size_t most_kept = 4096;
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const PhraseScanner>> kept;
    {
        const std::scoped_lock lock{mutex};
        if (const auto found = kept.find(key); found != kept.end()) {
            return found->second;
        }
    }
    // Built outside the lock, so that a slow build holds up no other key; two threads may both
    // build one, and `emplace` then keeps the first.
    auto built = std::make_shared<const PhraseScanner>(phrases());
    const std::scoped_lock lock{mutex};
    // Callers still holding a scanner keep it alive through their shared pointer when the map is
    // emptied.
    if (kept.size() >= most_kept) {
        kept.clear();
    }
    kept.emplace(key, built);
    return built;
}

} // namespace corvana::server::chat
