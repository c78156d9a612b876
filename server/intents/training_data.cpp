#include "intents/training_data.hpp"

#include "intents/intent_store.hpp"
#include "knowledge/knowledge_store.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace corvana::server::intents {

namespace {

// A knowledge question holds one phrasing per line.
std::vector<std::string> phrasings(std::string_view question) {
    std::vector<std::string> lines;
    while (!question.empty()) {
        const auto end = question.find('\n');
        const auto line = trim(question.substr(0, end));
        if (!line.empty()) {
            lines.emplace_back(line);
        }
        question = end == std::string_view::npos ? std::string_view{} : question.substr(end + 1);
    }
    return lines;
}

} // namespace

TrainingData read_training_data(store::Database& db, auth::TenantId tenant, std::size_t min_samples) {
    const auto categories = list_categories(db, tenant);
    std::map<std::string, std::vector<std::string>, std::less<>> texts;
    for (auto& sample : all_samples(db, tenant)) {
        texts[sample.intent].push_back(std::move(sample.text));
    }
    const bool has_knowledge_intent =
        std::ranges::any_of(categories, [](const IntentCategory& c) { return c.name == knowledge_intent; });
    if (has_knowledge_intent) {
        auto& questions = texts[std::string(knowledge_intent)];
        std::set<std::string, std::less<>> known(questions.begin(), questions.end());
        for (const auto& question : knowledge::active_questions(db, tenant, knowledge_question_limit)) {
            for (auto& phrasing : phrasings(question)) {
                if (known.insert(phrasing).second) {
                    questions.push_back(std::move(phrasing));
                }
            }
        }
    }
    TrainingData data;
    for (const auto& category : categories) {
        auto& of_intent = texts[category.name];
        if (of_intent.empty() || of_intent.size() < min_samples) {
            if (min_samples > 1) {
                data.skipped.push_back(category.name);
            }
            continue;
        }
        const int label = static_cast<int>(data.names.size());
        data.names.push_back(category.name);
        for (auto& text : of_intent) {
            data.samples.push_back({label, std::move(text)});
        }
    }
    return data;
}

} // namespace corvana::server::intents
