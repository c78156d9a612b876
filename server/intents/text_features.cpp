/*
 * Turns text into the numbers an intent model compares. Text is folded and cut into runs of word
 * characters, then into n-grams that never cross a run boundary. Fitting and transforming share
 * that cutting, so a term learned from the samples is found again in a question. A term's index is
 * its position in the term list, which ties the weights, the lookup table and the vectors
 * together.
 */
#include "intents/text_features.hpp"

#include "chat/text_folding.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

namespace corvana::server::intents {

namespace {

constexpr std::size_t longest_ngram = 3;

std::string utf8_of(std::u32string_view characters) {
    std::string text;
    for (const auto c : characters) {
        chat::append_utf8(text, c);
    }
    return text;
}

} // namespace

std::vector<std::u32string> word_runs(std::string_view text) {
    std::vector<std::u32string> runs;
    std::u32string run;
    for (std::size_t at = 0; at < text.size();) {
        // Reading a code point moves `at` forward; the loop has no other step.
        const auto c = chat::fold(chat::next_code_point(text, at));
        if (chat::is_word_character(c)) {
            run.push_back(c);
        } else if (!run.empty()) {
            runs.push_back(std::move(run));
            // A moved-from string has an unspecified value, so it is emptied before the next run
            // starts.
            run.clear();
        }
    }
    if (!run.empty()) {
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<std::string> character_ngrams(std::string_view text) {
    std::vector<std::string> ngrams;
    for (const auto& run : word_runs(text)) {
        const std::u32string_view characters{run};
        for (std::size_t n = 1; n <= longest_ngram; ++n) {
            // A run of three characters gives 3 + 2 + 1 = 6 n-grams; when n exceeds the run's
            // length the loop adds none.
            for (std::size_t start = 0; start + n <= characters.size(); ++start) {
                ngrams.push_back(utf8_of(characters.substr(start, n)));
            }
        }
    }
    return ngrams;
}

TfidfVocabulary TfidfVocabulary::fit(const std::vector<std::string>& documents) {
    std::map<std::string, int> document_frequency; // ordered: the same data gives the same indexes
    for (const auto& document : documents) {
        auto ngrams = character_ngrams(document);
        // Sorting brings repeats together for std::unique, so a document counts once per term and
        // no frequency exceeds the number of documents.
        std::ranges::sort(ngrams);
        ngrams.erase(std::unique(ngrams.begin(), ngrams.end()), ngrams.end());
        for (auto& ngram : ngrams) {
            ++document_frequency[std::move(ngram)];
        }
    }
    const auto n = static_cast<double>(documents.size());
    std::vector<std::string> terms;
    std::vector<float> idf;
    terms.reserve(document_frequency.size());
    idf.reserve(document_frequency.size());
    for (auto& [term, frequency] : document_frequency) {
        terms.push_back(term);
        // With three documents, a term in one of them gets ln(4/2) + 1 ≈ 1.69, a term in all three
        // exactly 1.
        idf.push_back(static_cast<float>(std::log((1 + n) / (1 + frequency)) + 1));
    }
    return TfidfVocabulary{std::move(terms), std::move(idf)};
}

// `idf` needs an entry for each term, since transform reads it by term index without a check.
TfidfVocabulary::TfidfVocabulary(std::vector<std::string> terms, std::vector<float> idf)
    : terms_(std::move(terms)), idf_(std::move(idf)) {
    index_.reserve(terms_.size());
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        index_.emplace(terms_[i], static_cast<int>(i));
    }
}

SparseVector TfidfVocabulary::transform(std::string_view text) const {
    // Ordered by term index, which gives the vector its increasing order.
    std::map<int, int> counts;
    for (const auto& ngram : character_ngrams(text)) {
        if (const auto found = index_.find(ngram); found != index_.end()) {
            ++counts[found->second];
        }
    }
    SparseVector vector;
    vector.reserve(counts.size());
    double squares = 0;
    for (const auto& [term, count] : counts) {
        const double weight =
            (1 + std::log(static_cast<double>(count))) * idf_[static_cast<std::size_t>(term)];
        vector.emplace_back(term, weight);
        squares += weight * weight;
    }
    // A text without known terms yields an empty vector and must not be divided by zero.
    if (squares > 0) {
        const double norm = std::sqrt(squares);
        for (auto& entry : vector) {
            entry.second /= norm;
        }
    }
    return vector;
}

} // namespace corvana::server::intents
