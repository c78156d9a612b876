/*
 * Fits a text classifier over TF-IDF features, answers with its most probable label, and turns the
 * whole model into base64 text and back. Training and loading both end in the three-argument
 * constructor, which refuses parts whose sizes disagree. Writer and Reader mirror each other
 * without field tags, so deserialise must take the fields in exactly the order in which serialise
 * appends them.
 */
#include "intents/intent_model.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sodium.h>
#include <stdexcept>

namespace corvana::server::intents {

namespace {

constexpr std::string_view magic = "CVIM1";

class Writer {
  public:
    void count(std::size_t value) { raw(static_cast<std::uint32_t>(value)); }
    void text(std::string_view value) {
        count(value.size());
        bytes_.append(value);
    }
    // No length goes in front of the floats; the reader works it out from the two counts at the
    // start.
    void floats(const std::vector<float>& values) {
        for (const auto value : values) {
            raw(value);
        }
    }
    void raw_text(std::string_view value) { bytes_.append(value); }
    const std::string& bytes() const { return bytes_; }

  private:
    template <class T> void raw(T value) {
        char buffer[sizeof(T)];
        std::memcpy(buffer, &value, sizeof(T));
        bytes_.append(buffer, sizeof(T));
    }
    std::string bytes_;
};

// Consumes a view from the front, so the buffer behind it must outlive the reader. Every read ends
// in take, which throws rather than run past the end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::size_t count() { return raw<std::uint32_t>(); }
    std::string text() {
        const auto size = count();
        return std::string(take(size));
    }
    std::vector<float> floats(std::size_t n) {
        // Dividing instead of multiplying keeps a huge n from overflowing, and the test comes
        // before the allocation: with 10 bytes left, at most 10 / 4 = 2 floats pass.
        if (n > bytes_.size() / sizeof(float)) {
            throw std::runtime_error("intent model: truncated");
        }
        std::vector<float> values(n);
        for (auto& value : values) {
            value = raw<float>();
        }
        return values;
    }
    std::string_view take(std::size_t n) {
        if (n > bytes_.size()) {
            throw std::runtime_error("intent model: truncated");
        }
        const auto taken = bytes_.substr(0, n);
        bytes_.remove_prefix(n);
        return taken;
    }
    bool done() const { return bytes_.empty(); }

  private:
    template <class T> T raw() {
        const auto taken = take(sizeof(T));
        T value;
        // Copied rather than cast, because after texts of arbitrary length the bytes need not be
        // aligned for T.
        std::memcpy(&value, taken.data(), sizeof(T));
        return value;
    }
    std::string_view bytes_;
};

std::string to_base64(const std::string& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes the terminating NUL, which is cut off here: 5 bytes reserve 9
    // characters and leave 8.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string from_base64(std::string_view text) {
    // Four characters decode to at most three bytes, and the extra 3 cover what the division
    // drops: 8 characters reserve 9 bytes for at most 6. The resize below trims to the real
    // length.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // With no ignore list and no end pointer, libsodium fails on any character outside the
    // alphabet, a line break included, instead of stopping there.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("intent model: not base64");
    }
    bytes.resize(length);
    return bytes;
}

} // namespace

IntentModel::IntentModel(std::vector<std::string> names, TfidfVocabulary vocabulary,
                         LinearClassifier classifier)
    : names_(std::move(names)), vocabulary_(std::move(vocabulary)), classifier_(std::move(classifier)) {
    // Tests the members, since the parameters have been moved from. A label from the classifier is
    // used as an index into the names, so the two sizes have to agree.
    if (classifier_.classes() != names_.size() || classifier_.features() != vocabulary_.size()) {
        throw std::runtime_error("intent model: classifier does not match its names and vocabulary");
    }
}

IntentModel IntentModel::train(const std::vector<std::string>& names,
                               const std::vector<LabelledText>& samples) {
    std::vector<std::string> texts;
    std::vector<int> labels;
    texts.reserve(samples.size());
    labels.reserve(samples.size());
    for (const auto& sample : samples) {
        texts.push_back(sample.text);
        labels.push_back(sample.label);
    }
    // The vocabulary is fitted on all texts before any is transformed, because it fixes the number
    // of features that the classifier is trained with.
    auto vocabulary = TfidfVocabulary::fit(texts);
    std::vector<SparseVector> rows;
    rows.reserve(texts.size());
    for (const auto& text : texts) {
        rows.push_back(vocabulary.transform(text));
    }
    auto classifier = LinearClassifier::train(rows, labels, names.size(), vocabulary.size());
    return IntentModel{names, std::move(vocabulary), std::move(classifier)};
}

IntentGuess IntentModel::guess(std::string_view text) const {
    // An empty model leaves before max_element, whose result could not be dereferenced for an
    // empty range.
    if (names_.empty()) {
        return {};
    }
    const auto probabilities = classifier_.probabilities(vocabulary_.transform(text));
    // The first of equal maxima wins, so shares of 0.4, 0.4 and 0.2 give label 0.
    const auto best = std::ranges::max_element(probabilities);
    return {static_cast<int>(best - probabilities.begin()), *best};
}

std::string IntentModel::serialise() const {
    Writer out;
    out.raw_text(magic);
    out.count(names_.size());
    out.count(vocabulary_.size());
    for (const auto& name : names_) {
        out.text(name);
    }
    for (const auto& term : vocabulary_.terms()) {
        out.text(term);
    }
    out.floats(vocabulary_.idf());
    out.floats(classifier_.weights());
    return to_base64(out.bytes());
}

IntentModel IntentModel::deserialise(std::string_view stored) {
    const auto bytes = from_base64(stored);
    Reader in{bytes};
    if (in.take(magic.size()) != magic) {
        throw std::runtime_error("intent model: unknown form");
    }
    const auto classes = in.count();
    const auto features = in.count();
    // Each name and term takes at least the four bytes of its length, so a count above the whole
    // buffer cannot be genuine. Refusing it here keeps a damaged header from causing huge
    // allocations below.
    if (classes > bytes.size() || features > bytes.size()) {
        throw std::runtime_error("intent model: truncated");
    }
    std::vector<std::string> names(classes);
    for (auto& name : names) {
        name = in.text();
    }
    std::vector<std::string> terms(features);
    for (auto& term : terms) {
        term = in.text();
    }
    auto idf = in.floats(features);
    // Each class has one weight per feature and one more: 3 classes over 100 features need 3 * 101
    // = 303 floats.
    auto weights = in.floats(classes * (features + 1));
    if (!in.done()) {
        throw std::runtime_error("intent model: trailing data");
    }
    return IntentModel{std::move(names), TfidfVocabulary{std::move(terms), std::move(idf)},
                       LinearClassifier{classes, features, std::move(weights)}};
}

} // namespace corvana::server::intents
