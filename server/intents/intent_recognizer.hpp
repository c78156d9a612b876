// Which intent a customer's text expresses, for the conversation engine, the flows' intent nodes and
// the console's test box. The backend is chosen by itself ("auto"): the tenant's trained model when
// it has one, else its samples as keywords (keyword_matcher.hpp).
//
// A model's answer counts when the most probable intent's share reaches recognition_bar: with n
// intents, 1.5/n (one and a half times an even share) kept between 0.2 and 0.6. A keyword match
// always counts: its confidence starts at 0.5.
//
// Trained models are read from the database and kept per tenant (the most recently used
// max_cached_models); each recognition asks the database for the model's version, one indexed
// row, and reads the model again when another training (on any node) replaced it. The keywords
// are kept the same way, by the revisions of the intents and of the knowledge they are made of.
#pragma once

#include "auth/caller.hpp"
#include "intents/intent_model.hpp"
#include "intents/intent_store.hpp"
#include "intents/keyword_matcher.hpp"
#include "intents/tenant_cache.hpp"
#include "store/store.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::intents {

struct Recognition {
    std::string label;       // the intent's name
    std::string description; // how it was recognised, for people
    std::string backend;     // "sklearn" (the trained model) or "keyword"
    double confidence = 0;   // 0..1
};

// What the flows and the engine are handed.
using RecognizeIntent = std::function<std::optional<Recognition>(auth::TenantId, std::string_view text)>;

inline constexpr std::string_view model_backend = "sklearn";
inline constexpr std::string_view keyword_backend = "keyword";
inline constexpr std::size_t max_cached_models = 32;

double recognition_bar(std::size_t intents);

// The best candidate whatever its confidence, and whether it reaches the bar. `recognition.label`
// is "" when there is no candidate at all (no intents, or no keyword found).
struct IntentCandidate {
    Recognition recognition;
    bool recognised = false;
};

class IntentRecognizer {
  public:
    explicit IntentRecognizer(store::Store& store);

    // The intent of the text; nullopt when nothing reaches the bar.
    std::optional<Recognition> recognize(auth::TenantId tenant, std::string_view text);
    IntentCandidate candidate(auth::TenantId tenant, std::string_view text);

    // The tenant's model, or none (then keywords answer).
    std::shared_ptr<const IntentModel> model_of(auth::TenantId tenant);

  private:
    struct Keywords {
        std::vector<std::string> names; // by label
        KeywordMatcher matcher;
    };

    IntentCandidate by_keyword(auth::TenantId tenant, std::string_view text);
    std::shared_ptr<const Keywords> keywords_of(auth::TenantId tenant);

    store::Store& store_;
    TenantCache<IntentModel, std::int64_t> models_{max_cached_models};
    TenantCache<Keywords, KeywordSources> keywords_{max_cached_models};
};

} // namespace corvana::server::intents
