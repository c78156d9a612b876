#include "intents/training_data.hpp"

#include "intents/intent_model.hpp"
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

using TextsByIntent = std::map<std::string, std::vector<std::string>, std::less<>>;

// Knowledge questions widen the training data: a question that a model of the labelled samples
// alone is sure of (seven tenths of the probability or more) joins that intent, and the others join the
// knowledge intent. Put together
// under the knowledge intent, a question such as "怎么退货" would teach it the refund intent's
// wording and blur both.
void add_knowledge_questions(TextsByIntent& texts, const std::vector<std::string>& questions) {
    std::vector<std::string> names;
    std::vector<LabelledText> samples;
    for (const auto& [name, of_intent] : texts) {
        if (of_intent.size() < 2) {
            continue;
        }
        const int label = static_cast<int>(names.size());
        names.push_back(name);
        for (const auto& text : of_intent) {
            samples.push_back({label, text});
        }
    }
    const auto model = names.size() >= 2 ? IntentModel::train(names, samples) : IntentModel{};
    for (const auto& question : questions) {
        const auto guess = model.guess(question);
        const bool sure = guess.label >= 0 && guess.probability >= 0.7;
        texts[sure ? names[static_cast<std::size_t>(guess.label)] : std::string(knowledge_intent)].push_back(
            question);
    }
}

} // namespace

TrainingData read_training_data(store::Database& db, auth::TenantId tenant, std::size_t min_samples) {
    const auto categories = list_categories(db, tenant);
    TextsByIntent texts;
    std::set<std::string, std::less<>> known;
    for (auto& sample : all_samples(db, tenant)) {
        known.insert(sample.text);
        texts[sample.intent].push_back(std::move(sample.text));
    }
    const bool has_knowledge_intent =
        std::ranges::any_of(categories, [](const IntentCategory& c) { return c.name == knowledge_intent; });
    if (has_knowledge_intent) {
        std::vector<std::string> questions;
        for (const auto& question : knowledge::active_questions(db, tenant, knowledge_question_limit)) {
            for (auto& phrasing : phrasings(question)) {
                if (known.insert(phrasing).second) {
                    questions.push_back(std::move(phrasing));
                }
            }
        }
        add_knowledge_questions(texts, questions);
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
