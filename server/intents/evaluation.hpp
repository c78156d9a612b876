// Measuring an intent recogniser on labelled texts it did not learn from: stratified k-fold cross
// validation (k = the smallest class's size, between 2 and 5), or for large data one held-out 20%,
// and the per-intent precision, recall and F1 with their macro and weighted averages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvana::server::intents {

struct LabelledText {
    int label = 0; // index into the intent names
    std::string text;
};

struct IntentMetrics {
    double precision = 0;
    double recall = 0;
    double f1 = 0;
    std::int64_t support = 0; // texts of the intent among those measured
};

struct ClassificationReport {
    double accuracy = 0;
    std::int64_t sample_count = 0;
    std::vector<std::pair<std::string, IntentMetrics>> rows; // one per intent, in the names' order
    IntentMetrics macro;
    IntentMetrics weighted;
};

// Above this many texts one held-out part is measured instead of k folds.
inline constexpr std::size_t cross_validation_limit = 5000;

// `predicted` holds -1 where nothing was recognised (wrong for every intent). A measure whose
// denominator is 0 counts as 0.
ClassificationReport classification_report(const std::vector<std::string>& names,
                                           const std::vector<int>& truth, const std::vector<int>& predicted);

// The test parts of a stratified split into `k` folds: each intent's texts spread evenly over the
// folds. The same labels always give the same folds.
std::vector<std::vector<std::size_t>> stratified_folds(const std::vector<int>& labels, std::size_t k);

// About `share` of each intent's texts (at least one of an intent with two or more), for testing.
std::vector<std::size_t> stratified_holdout(const std::vector<int>& labels, double share);

// What a recogniser learnt from training texts: the label of a text, -1 for none.
using Predictor = std::function<int(std::string_view text)>;
using Fit = std::function<Predictor(const std::vector<LabelledText>& training)>;

// Fits on all but each test part and predicts that part; every intent needs two texts or more.
ClassificationReport cross_validate(const std::vector<std::string>& names,
                                    const std::vector<LabelledText>& samples, const Fit& fit);

} // namespace corvana::server::intents
