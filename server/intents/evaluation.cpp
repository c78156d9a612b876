/*
 * Measures how well a trainable intent classifier does on samples it was not trained on.
 * Cross-validation splits the samples by label, fits one predictor per test part on the remaining
 * samples, and pools the predictions into a single report. Labels are indexes into the list of
 * names and are used unchecked as vector positions, so each must lie between 0 and the number of
 * names minus one. Shuffling starts from a fixed seed, so the same labels in the same order give
 * the same split.
 */
#include "intents/evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace corvana::server::intents {

namespace {

// Each fold costs one full training, so this also caps the number of fits.
constexpr std::size_t max_folds = 5;
constexpr double holdout_share = 0.2;
constexpr std::uint32_t shuffle_seed = 20'240'601; // fixed: one data set, one report

// A zero denominator gives 0 instead of NaN, so an intent that is never predicted gets precision 0
// and the averages stay finite.
double ratio(double part, double whole) {
    return whole > 0 ? part / whole : 0;
}

// Each label's indexes, shuffled the same way every time.
std::vector<std::vector<std::size_t>> shuffled_members(const std::vector<int>& labels) {
    // One list per label up to the largest: labels 0 and 2 alone give three lists, the middle one
    // empty.
    const auto classes = labels.empty() ? 0 : static_cast<std::size_t>(*std::ranges::max_element(labels)) + 1;
    std::vector<std::vector<std::size_t>> members(classes);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        members[static_cast<std::size_t>(labels[i])].push_back(i);
    }
    // One generator serves all labels in turn, so a change in one label's size can also alter the
    // shuffles of the labels after it.
    std::mt19937 random{shuffle_seed};
    for (auto& indexes : members) {
        std::ranges::shuffle(indexes, random);
    }
    return members;
}

} // namespace

ClassificationReport classification_report(const std::vector<std::string>& names,
                                           const std::vector<int>& truth, const std::vector<int>& predicted) {
    const auto classes = names.size();
    std::vector<double> true_positives(classes);
    std::vector<double> predictions(classes);
    std::vector<double> support(classes);
    std::size_t correct = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        ++support[static_cast<std::size_t>(truth[i])];
        // A negative prediction belongs to no intent: it lowers the recall of the true intent but
        // nobody's precision.
        if (predicted[i] >= 0) {
            ++predictions[static_cast<std::size_t>(predicted[i])];
        }
        if (predicted[i] == truth[i]) {
            ++true_positives[static_cast<std::size_t>(truth[i])];
            ++correct;
        }
    }
    ClassificationReport report;
    report.sample_count = static_cast<std::int64_t>(truth.size());
    report.accuracy = ratio(static_cast<double>(correct), static_cast<double>(truth.size()));
    const auto total = static_cast<double>(truth.size());
    for (std::size_t k = 0; k < classes; ++k) {
        IntentMetrics metrics;
        metrics.precision = ratio(true_positives[k], predictions[k]);
        metrics.recall = ratio(true_positives[k], support[k]);
        // The harmonic mean: precision 0.5 and recall 1 give 1 / 1.5, about 0.67.
        metrics.f1 = ratio(2 * metrics.precision * metrics.recall, metrics.precision + metrics.recall);
        metrics.support = static_cast<std::int64_t>(support[k]);
        // The macro average divides by every name, so an intent without samples still pulls it
        // down with zeros.
        const auto n = static_cast<double>(classes);
        report.macro.precision += metrics.precision / n;
        report.macro.recall += metrics.recall / n;
        report.macro.f1 += metrics.f1 / n;
        // An intent with 30 of 40 samples weighs 0.75 here, whatever the number of intents.
        const double weight = ratio(support[k], total);
        report.weighted.precision += metrics.precision * weight;
        report.weighted.recall += metrics.recall * weight;
        report.weighted.f1 += metrics.f1 * weight;
        report.rows.emplace_back(names[k], metrics);
    }
    report.macro.support = report.sample_count;
    report.weighted.support = report.sample_count;
    return report;
}

// Deals the indexes out like cards; k must not be 0. Two intents of three samples and k = 2 go to
// folds 0, 1, 0 and then 1, 0, 1, three each; restarting at fold 0 for the second intent would
// give four and two.
std::vector<std::vector<std::size_t>> stratified_folds(const std::vector<int>& labels, std::size_t k) {
    std::vector<std::vector<std::size_t>> folds(k);
    std::size_t next = 0; // continues over intents, so that the folds' sizes differ by one at most
    for (const auto& indexes : shuffled_members(labels)) {
        for (const auto index : indexes) {
            folds[next++ % k].push_back(index);
        }
    }
    return folds;
}

std::vector<std::size_t> stratified_holdout(const std::vector<int>& labels, double share) {
    std::vector<std::size_t> held_out;
    for (const auto& indexes : shuffled_members(labels)) {
        // With a share of 0.2, 12 samples give 2.4, rounded to 2. A lone sample gives 0 and so
        // stays in training.
        auto count = static_cast<std::size_t>(std::lround(share * static_cast<double>(indexes.size())));
        if (indexes.size() >= 2) {
            // Keeps at least one sample on each side: two samples give 0.4, rounded to 0 and
            // raised to 1.
            count = std::clamp<std::size_t>(count, 1, indexes.size() - 1);
        }
        held_out.insert(held_out.end(), indexes.begin(),
                        indexes.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return held_out;
}

ClassificationReport cross_validate(const std::vector<std::string>& names,
                                    const std::vector<LabelledText>& samples, const Fit& fit) {
    std::vector<int> labels;
    labels.reserve(samples.size());
    for (const auto& sample : samples) {
        labels.push_back(sample.label);
    }
    std::vector<std::vector<std::size_t>> test_parts;
    // Large sets are trained once on a holdout split instead of once per fold.
    if (samples.size() > cross_validation_limit) {
        test_parts.push_back(stratified_holdout(labels, holdout_share));
    } else {
        std::vector<std::size_t> sizes(names.size());
        for (const auto label : labels) {
            ++sizes[static_cast<std::size_t>(label)];
        }
        // Names without samples must go first, or their 0 would be the smallest size and force two
        // folds.
        std::erase(sizes, 0);
        const auto smallest = sizes.empty() ? std::size_t{2} : *std::ranges::min_element(sizes);
        // With no more folds than the smallest intent has samples, every fold tests each intent
        // that occurs: sizes 4 and 12 give 4 folds, 12 and 40 give 5. An intent with one sample
        // still gets two folds, and is then tested by a predictor that never saw it.
        test_parts = stratified_folds(labels, std::clamp<std::size_t>(smallest, 2, max_folds));
    }
    std::vector<int> truth;
    std::vector<int> predicted;
    std::vector<bool> tested(samples.size());
    for (const auto& part : test_parts) {
        // The marks are reused, so those of the previous part must be cleared or its samples would
        // be missing from this training set.
        std::fill(tested.begin(), tested.end(), false);
        for (const auto index : part) {
            tested[index] = true;
        }
        std::vector<LabelledText> training;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (!tested[i]) {
                training.push_back(samples[i]);
            }
        }
        // Runs even when training is empty, as with no samples at all, so fit must accept an empty
        // set.
        const auto predict = fit(training);
        for (const auto index : part) {
            truth.push_back(samples[index].label);
            predicted.push_back(predict(samples[index].text));
        }
    }
    // Scores are computed once over all parts, not averaged per fold. With folds each sample is
    // counted exactly once; with a holdout only the held-out ones are.
    return classification_report(names, truth, predicted);
}

} // namespace corvana::server::intents
