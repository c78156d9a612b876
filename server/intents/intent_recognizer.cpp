/*
 * Answers from a tenant's trained model or, when model_of returns null, from keyword matching;
 * recognize only drops the candidates that miss the bar. Both sources sit in per-tenant caches:
 * each call first reads the current version or revisions, and loads the data only when the cache
 * has nothing under them. Results are held by shared pointer, so one in use stays alive even if
 * its cache entry is replaced meanwhile.
 */
#include "intents/intent_recognizer.hpp"

#include "intents/training_data.hpp"
#include "log.hpp"

#include <algorithm>

namespace corvana::server::intents {

namespace {

constexpr double lowest_bar = 0.2;
constexpr double highest_bar = 0.6;
constexpr double even_shares = 1.5;

} // namespace

// Two intents give 0.75, cut to 0.6; five give 0.3; ten give 0.15, raised to 0.2. No intents
// returns the upper end without dividing.
double recognition_bar(std::size_t intents) {
    if (intents == 0) {
        return highest_bar;
    }
    return std::clamp(even_shares / static_cast<double>(intents), lowest_bar, highest_bar);
}

IntentRecognizer::IntentRecognizer(store::Store& store) : store_(store) {}

std::optional<Recognition> IntentRecognizer::recognize(auth::TenantId tenant, std::string_view text) {
    auto found = candidate(tenant, text);
    return found.recognised ? std::optional(std::move(found.recognition)) : std::nullopt;
}

IntentCandidate IntentRecognizer::candidate(auth::TenantId tenant, std::string_view text) {
    const auto model = model_of(tenant);
    if (!model) {
        return by_keyword(tenant, text);
    }
    const auto guess = model->guess(text);
    IntentCandidate found;
    found.recognition.backend = model_backend;
    found.recognition.confidence = guess.probability;
    // Label -1 must not be used as an index; it leaves the label empty and the candidate
    // unrecognised. Below the bar the label is still filled in, and only the flag says that it
    // does not count.
    if (guess.label >= 0) {
        found.recognition.label = model->names()[static_cast<std::size_t>(guess.label)];
        found.recognition.description = "TF-IDF+LR 模型判定为「" + found.recognition.label + "」";
        found.recognised = guess.probability >= recognition_bar(model->names().size());
    }
    return found;
}

IntentCandidate IntentRecognizer::by_keyword(auth::TenantId tenant, std::string_view text) {
    const auto keywords = keywords_of(tenant);
    IntentCandidate found;
    found.recognition.backend = keyword_backend;
    if (const auto match = keywords->matcher.match(text)) {
        found.recognition.label = keywords->names[static_cast<std::size_t>(match->label)];
        found.recognition.description = "匹配样本「" + match->sample + "」";
        found.recognition.confidence = match->confidence;
        found.recognised = true;
    }
    return found;
}

std::shared_ptr<const IntentRecognizer::Keywords> IntentRecognizer::keywords_of(auth::TenantId tenant) {
    // The revisions are read before the data: a change between the two leaves the keywords kept
    // under the older revision, so the next recognition builds them again.
    const auto sources = store_.read([&](store::Database& db) { return keyword_sources(db, tenant); });
    if (auto cached = keywords_.find(tenant.value, sources)) {
        return cached;
    }
    auto data = store_.read([&](store::Database& db) { return read_training_data(db, tenant); });
    // Names and samples come from one read, so the label of a match indexes the names kept beside
    // the matcher.
    auto keywords =
        std::make_shared<const Keywords>(Keywords{std::move(data.names), KeywordMatcher{data.samples}});
    keywords_.keep(tenant.value, sources, keywords);
    return keywords;
}

std::shared_ptr<const IntentModel> IntentRecognizer::model_of(auth::TenantId tenant) {
    const auto version = store_.read([&](store::Database& db) { return model_version(db, tenant); });
    if (!version) {
        // Without a version there is no model to serve, so a copy cached earlier is dropped too.
        models_.forget(tenant.value);
        return nullptr;
    }
    if (auto cached = models_.find(tenant.value, *version)) {
        return cached;
    }
    const auto stored = store_.read([&](store::Database& db) { return load_model(db, tenant); });
    // The model may disappear between the two reads; this call then falls back to keywords.
    if (!stored) {
        return nullptr;
    }
    std::shared_ptr<const IntentModel> model;
    try {
        model = std::make_shared<const IntentModel>(IntentModel::deserialise(stored->model));
    } catch (const std::exception& unreadable) {
        log::error("intent model of tenant " + std::to_string(tenant.value) + ": " + unreadable.what());
        // Nothing is cached for a model that cannot be read: keywords answer, and the next call
        // tries the stored text again.
        return nullptr;
    }
    // Kept under the version that came with the data, not the one read first. If 7 was seen and
    // training stored 8 before the load, the entry is filed as 8 and the next lookup finds it.
    models_.keep(tenant.value, stored->version, model);
    return model;
}

} // namespace corvana::server::intents
