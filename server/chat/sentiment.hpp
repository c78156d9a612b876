// How upset a customer's message reads, from a lexicon of Chinese and English cues. The rules that
// turn the words into a number are written out above judge_sentiment in sentiment.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

struct Sentiment {
    double negativity = 0;         // 0 calm or positive ... 1 very negative
    std::vector<std::string> cues; // the lexicon entries that raised it, in text order
};

Sentiment judge_sentiment(std::string_view text);

// The same judgement with extra phrases (a transfer rule's keywords) that each count as a strong
// negative cue, weight `strong_cue_weight`, listed in `cues` as written here.
Sentiment judge_sentiment(std::string_view text, const std::vector<std::string>& strong_cues);

inline constexpr double strong_cue_weight = 1.5;

} // namespace corvana::server::chat
