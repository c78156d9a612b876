// Multi-class logistic regression over sparse features, trained by liblinear (L2-regularised, one
// against the rest) and kept as plain weights, so that a stored model needs no liblinear to answer.
// Probabilities are those of liblinear's one-against-the-rest models: each class's sigmoid of its
// decision value, divided by their sum.
#pragma once

#include "intents/text_features.hpp"

#include <cstddef>
#include <vector>

namespace corvana::server::intents {

class LinearClassifier {
  public:
    // How strongly the training data outweighs the regularisation.
    static constexpr double default_c = 8.0;

    LinearClassifier() = default;
    // Stored weights: per class, one weight per feature and then the bias.
    LinearClassifier(std::size_t classes, std::size_t features, std::vector<float> weights);

    // `labels` are class indexes 0..classes-1; a class without rows is never predicted.
    static LinearClassifier train(const std::vector<SparseVector>& rows, const std::vector<int>& labels,
                                  std::size_t classes, std::size_t features, double c = default_c);

    // One probability per class, summing to 1.
    std::vector<double> probabilities(const SparseVector& row) const;

    std::size_t classes() const { return classes_; }
    std::size_t features() const { return features_; }
    const std::vector<float>& weights() const { return weights_; }

  private:
    std::size_t classes_ = 0;
    std::size_t features_ = 0;
    std::vector<float> weights_; // classes × (features + 1)
};

} // namespace corvana::server::intents
