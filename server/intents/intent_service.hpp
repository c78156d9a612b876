// Intents: a tenant's categories and labelled samples, the industry templates, training and
// evaluating its recogniser. The service owns the transactions, the rules of names and texts, and
// the clock; it answers with records and refuses with DomainError. Training runs as a background
// task (the routes hand train() to tasks::TaskService); the model it stores takes effect for every
// recognition that follows (intent_recognizer.hpp).
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "intents/intent_recognizer.hpp"
#include "intents/records.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::intents {

inline constexpr const char* unknown_intent = "意图不存在";
inline constexpr const char* unknown_sample = "样本不存在";
inline constexpr std::string_view training_task_kind = "intent_training";
inline constexpr const char* bert_crf_unavailable =
    "BERT+CRF 需要 GPU 与预训练模型权重，本服务器不提供；请选择 TF-IDF + LR";

enum class TrainingBackend { tfidf_lr, bert_crf };

// "sklearn" or "bert_crf"; Failure::invalid for anything else.
TrainingBackend training_backend(std::string_view code);

class IntentService {
  public:
    IntentService(store::Store& store, Clock clock, IntentRecognizer& recognizer);

    // The tenant's categories by id, the built-in ones added the first time.
    std::vector<IntentCategory> categories(const auth::Caller& caller);
    // Failure::invalid for a blank or too long name, Failure::conflict for a name in use.
    std::int64_t add_category(const auth::Caller& caller, std::string name);

    // Failure::not_found (unknown_intent) for an intent the tenant does not have.
    std::vector<IntentSample> samples(const auth::Caller& caller, std::int64_t intent_id);
    // Failure::invalid for a blank or too long text, not_found for an unknown intent, conflict for
    // a text the intent already has.
    std::int64_t add_sample(const auth::Caller& caller, std::int64_t intent_id, std::string text);
    void remove_sample(const auth::Caller& caller, std::int64_t id);

    std::vector<TemplateStatus> templates(const auth::Caller& caller);
    // Adds the template's intents and samples the tenant lacks. Failure::not_found for an unknown
    // industry.
    TemplateApplied apply_template(const auth::Caller& caller, std::string_view industry);

    // Measures the model on the tenant's data, then trains it on all of it and puts it in effect.
    // Failure::invalid when fewer than two intents have two samples or more.
    EvaluationReport train(auth::TenantId tenant);
    // The recogniser in effect (the model, or keywords), measured on the tenant's data as it is now;
    // with too few intents to tell apart, a report that says so in `error`.
    EvaluationReport evaluate(const auth::Caller& caller);

    IntentCandidate recognise(const auth::Caller& caller, std::string_view text);

  private:
    void seed_builtins(auth::TenantId tenant);
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
    IntentRecognizer& recognizer_;
};

} // namespace corvana::server::intents
