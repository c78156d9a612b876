// A trained intent model: the intent names, the TF-IDF vocabulary and the classifier's weights. It
// is stored as text of our own compact form (base64 of the counts, the names, the terms, the idf
// and the weights as 32-bit floats), so that every node reads it from the database.
#pragma once

#include "intents/evaluation.hpp"
#include "intents/linear_classifier.hpp"
#include "intents/text_features.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::intents {

struct IntentGuess {
    int label = -1; // index into the model's names
    double probability = 0;
};

class IntentModel {
  public:
    IntentModel() = default;
    IntentModel(std::vector<std::string> names, TfidfVocabulary vocabulary, LinearClassifier classifier);

    // Learns every labelled text; `names` are the intents the labels index.
    static IntentModel train(const std::vector<std::string>& names, const std::vector<LabelledText>& samples);

    // The most probable intent; label -1 for an empty model.
    IntentGuess guess(std::string_view text) const;

    const std::vector<std::string>& names() const { return names_; }

    std::string serialise() const;
    // std::runtime_error when the text is not a model of this form.
    static IntentModel deserialise(std::string_view stored);

  private:
    std::vector<std::string> names_;
    TfidfVocabulary vocabulary_;
    LinearClassifier classifier_;
};

} // namespace corvana::server::intents
