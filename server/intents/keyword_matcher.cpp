#include "intents/keyword_matcher.hpp"

#include "chat/text_folding.hpp"
#include "intents/text_features.hpp"

#include <algorithm>

namespace corvana::server::intents {

namespace {

struct Folded {
    std::string text;
    std::size_t characters = 0;
};

// The word characters of the text, folded.
Folded folded(std::string_view text) {
    Folded result;
    for (const auto& run : word_runs(text)) {
        for (const auto c : run) {
            chat::append_utf8(result.text, c);
        }
        result.characters += run.size();
    }
    return result;
}

} // namespace

KeywordMatcher::KeywordMatcher(const std::vector<LabelledText>& samples) {
    for (const auto& sample : samples) {
        auto [text, characters] = folded(sample.text);
        if (characters > 0) {
            keywords_.push_back({sample.label, std::move(text), characters, sample.text});
        }
    }
    std::ranges::stable_sort(keywords_, std::ranges::greater{}, &Keyword::characters);
}

std::optional<KeywordMatch> KeywordMatcher::match(std::string_view text) const {
    const auto [folded_text, characters] = folded(text);
    for (const auto& keyword : keywords_) {
        if (keyword.characters <= characters && folded_text.find(keyword.folded) != std::string::npos) {
            const double coverage = static_cast<double>(keyword.characters) / static_cast<double>(characters);
            return KeywordMatch{keyword.label, keyword.sample, 0.5 + coverage / 2};
        }
    }
    return std::nullopt;
}

} // namespace corvana::server::intents
