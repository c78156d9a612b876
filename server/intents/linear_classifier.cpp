#include "intents/linear_classifier.hpp"

#include <cmath>
#include <linear.h>
#include <memory>
#include <stdexcept>

namespace corvana::server::intents {

namespace {

constexpr double bias_feature = 1.0;
constexpr double stopping_tolerance = 0.01;
// Far below any class's share of the vote: a class without training rows.
constexpr double absent_class_decision = -30.0;

void quiet(const char* /*message*/) {}

struct ModelDeleter {
    void operator()(model* trained) const { free_and_destroy_model(&trained); }
};

} // namespace

LinearClassifier::LinearClassifier(std::size_t classes, std::size_t features, std::vector<float> weights)
    : classes_(classes), features_(features), weights_(std::move(weights)) {
    if (weights_.size() != classes_ * (features_ + 1)) {
        throw std::invalid_argument("intent model: weights do not match their classes and features");
    }
}

LinearClassifier LinearClassifier::train(const std::vector<SparseVector>& rows,
                                         const std::vector<int>& labels, std::size_t classes,
                                         std::size_t features, double c) {
    // liblinear's rows: 1-based feature indexes, then the bias feature, then the terminator.
    std::vector<std::vector<feature_node>> nodes;
    nodes.reserve(rows.size());
    const int bias_index = static_cast<int>(features) + 1;
    for (const auto& row : rows) {
        auto& converted = nodes.emplace_back();
        converted.reserve(row.size() + 2);
        for (const auto& [index, value] : row) {
            converted.push_back({index + 1, value});
        }
        converted.push_back({bias_index, bias_feature});
        converted.push_back({-1, 0});
    }
    std::vector<feature_node*> x;
    x.reserve(nodes.size());
    for (auto& row : nodes) {
        x.push_back(row.data());
    }
    std::vector<double> y(labels.begin(), labels.end());
    problem data{};
    data.l = static_cast<int>(rows.size());
    data.n = bias_index;
    data.y = y.data();
    data.x = x.data();
    data.bias = bias_feature;
    parameter settings{};
    settings.solver_type = L2R_LR;
    settings.eps = stopping_tolerance;
    settings.C = c;
    if (const char* refused = check_parameter(&data, &settings)) {
        throw std::invalid_argument(std::string("intent model: ") + refused);
    }
    set_print_string_function(&quiet);
    const std::unique_ptr<model, ModelDeleter> trained{::train(&data, &settings)};

    // Every class starts far below the others, so that one without rows is never predicted.
    std::vector<float> weights(classes * (features + 1), 0.0F);
    for (std::size_t k = 0; k < classes; ++k) {
        weights[k * (features + 1) + features] = static_cast<float>(absent_class_decision);
    }
    // liblinear answers both classes of a two-class model (the second as the negated first).
    for (int k = 0; k < trained->nr_class; ++k) {
        auto* row = &weights[static_cast<std::size_t>(trained->label[k]) * (features + 1)];
        for (std::size_t f = 0; f < features; ++f) {
            row[f] = static_cast<float>(get_decfun_coef(trained.get(), static_cast<int>(f) + 1, k));
        }
        row[features] = static_cast<float>(get_decfun_bias(trained.get(), k));
    }
    return LinearClassifier{classes, features, std::move(weights)};
}

std::vector<double> LinearClassifier::probabilities(const SparseVector& row) const {
    std::vector<double> scores(classes_);
    double sum = 0;
    for (std::size_t k = 0; k < classes_; ++k) {
        const auto* w = &weights_[k * (features_ + 1)];
        double decision = w[features_] * bias_feature;
        for (const auto& [index, value] : row) {
            decision += w[index] * value;
        }
        scores[k] = 1 / (1 + std::exp(-decision));
        sum += scores[k];
    }
    for (auto& score : scores) {
        score /= sum;
    }
    return scores;
}

} // namespace corvana::server::intents
