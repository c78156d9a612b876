// What the intent model reads of a text: TF-IDF weights of its character n-grams. The text is
// folded (full-width forms as ASCII, letters in lower case) and cut into runs of word characters;
// every run of one to three characters inside a run is a term. Term frequencies are sublinear
// (1 + ln tf), times the term's smoothed inverse document frequency, and the vector has unit length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvana::server::intents {

// Term indexes in increasing order with their weights.
using SparseVector = std::vector<std::pair<int, double>>;

// The text folded, as its runs of word characters (punctuation and blanks separate them).
std::vector<std::u32string> word_runs(std::string_view text);

// Every character n-gram of the text (n = 1..3, within runs), as UTF-8, with repeats.
std::vector<std::string> character_ngrams(std::string_view text);

class TfidfVocabulary {
  public:
    TfidfVocabulary() = default;
    // The terms of the documents, each with idf = ln((1 + n) / (1 + df)) + 1.
    static TfidfVocabulary fit(const std::vector<std::string>& documents);
    // A stored vocabulary: its terms and their idf, in index order.
    TfidfVocabulary(std::vector<std::string> terms, std::vector<float> idf);

    // The text's unit-length vector; terms the vocabulary does not know are left out.
    SparseVector transform(std::string_view text) const;

    std::size_t size() const { return terms_.size(); }
    const std::vector<std::string>& terms() const { return terms_; }
    const std::vector<float>& idf() const { return idf_; }

  private:
    std::vector<std::string> terms_;
    std::vector<float> idf_;
    std::unordered_map<std::string, int> index_;
};

} // namespace corvana::server::intents
