// A tenant's labelled texts as the recognisers learn them: every sample under its intent's name,
// and the tenant's knowledge questions (each phrasing, at most knowledge_question_limit entries):
// under the labelled intent that a model of the samples is sure of, else under the built-in intent
// of knowledge questions.
#pragma once

#include "auth/caller.hpp"
#include "intents/evaluation.hpp"
#include "store/database.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::intents {

// The built-in intents every tenant has, in the order they are listed.
inline constexpr std::string_view greeting_intent = "问候";
inline constexpr std::string_view human_agent_intent = "转人工";
inline constexpr std::string_view complaint_intent = "投诉";
inline constexpr std::string_view knowledge_intent = "知识问答";
inline constexpr std::string_view builtin_intents[] = {greeting_intent, human_agent_intent, complaint_intent,
                                                       knowledge_intent};

inline constexpr int knowledge_question_limit = 2000;

struct TrainingData {
    std::vector<std::string> names; // the intents the labels index
    std::vector<LabelledText> samples;
    std::vector<std::string> skipped; // intents left out for want of samples
};

// Reads the tenant's intents and texts. Intents with fewer than `min_samples` texts are left out; for
// a minimum above one they are listed as skipped.
TrainingData read_training_data(store::Database& db, auth::TenantId tenant, std::size_t min_samples = 1);

} // namespace corvana::server::intents
