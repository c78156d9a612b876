// The records of intents: the categories a tenant routes conversations by, their labelled samples,
// the industry templates it may import, and the evaluation report of a recogniser.
#pragma once

#include "intents/evaluation.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvana::server::intents {

struct IntentCategory {
    std::int64_t id = 0;
    std::string name;
    bool builtin = false;
    std::int64_t sample_count = 0;
};

struct IntentSample {
    std::int64_t id = 0;
    std::int64_t intent_id = 0;
    std::string text;
};

// An industry template as one tenant sees it.
struct TemplateStatus {
    std::string industry;
    std::string description;
    std::int64_t intent_count = 0;
    std::int64_t sample_count = 0;
    bool imported = false;
    std::vector<std::string> imported_intents; // the intents its import created
};

struct TemplateApplied {
    std::int64_t intents_added = 0;
    std::int64_t samples_added = 0;
};

// The recogniser that answers: a trained model, or the samples as keywords.
enum class Backend { model, keyword };

struct EvaluationReport {
    Backend backend = Backend::keyword;
    ClassificationReport measured;
    std::vector<std::string> skipped_intents; // fewer than two samples: left out
    std::string error;                        // why nothing could be measured; "" when measured
};

} // namespace corvana::server::intents
