// The recogniser without a trained model: every labelled sample is a keyword. The longest sample
// found in the text wins (texts compared folded, as their word characters only); its confidence
// grows with how much of the text it covers, from 0.5 for a sliver to 1 for the whole text.
#pragma once

#include "intents/evaluation.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::intents {

struct KeywordMatch {
    int label = 0;
    std::string sample; // as labelled
    double confidence = 0;
};

class KeywordMatcher {
  public:
    explicit KeywordMatcher(const std::vector<LabelledText>& samples);

    std::optional<KeywordMatch> match(std::string_view text) const;

  private:
    struct Keyword {
        int label = 0;
        std::string folded;
        std::size_t characters = 0;
        std::string sample;
    };
    std::vector<Keyword> keywords_; // longest first
};

} // namespace corvana::server::intents
