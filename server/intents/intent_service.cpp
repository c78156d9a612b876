/*
 * Manages a tenant's intents and samples, applies industry templates, and trains and measures
 * recognisers on the stored data. Operations that rely on the built-in intents seed them first.
 * Training and evaluation read the samples with the same minimum per intent and measure through
 * cross_validate, which is given a function that fits a fresh recogniser for each part. A trained
 * model is only saved here; the recogniser notices it by its version on the next recognition.
 */
#include "intents/intent_service.hpp"

#include "domain_error.hpp"
#include "form_rules.hpp"
#include "intents/intent_model.hpp"
#include "intents/intent_store.hpp"
#include "intents/keyword_matcher.hpp"
#include "intents/templates.hpp"
#include "intents/training_data.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <memory>

namespace corvana::server::intents {

namespace {

constexpr std::size_t max_name_chars = 32;
constexpr std::size_t max_sample_chars = 200;
// Cross validation needs two texts per intent, so that one can be learnt from while another is
// tested.
constexpr std::size_t min_samples_per_intent = 2;
constexpr std::size_t min_intents = 2;

// Each part's model is trained with the full list of names, so its labels mean the same as those
// of the samples. The shared pointer lets the predictor be copied, as std::function requires, and
// keeps the model alive after the fitting function returns.
ClassificationReport measure_model(const TrainingData& data) {
    return cross_validate(data.names, data.samples, [&](const std::vector<LabelledText>& training) {
        auto model = std::make_shared<const IntentModel>(IntentModel::train(data.names, training));
        return Predictor([model](std::string_view text) { return model->guess(text).label; });
    });
}

ClassificationReport measure_keywords(const TrainingData& data) {
    return cross_validate(data.names, data.samples, [](const std::vector<LabelledText>& training) {
        auto matcher = std::make_shared<const KeywordMatcher>(training);
        return Predictor([matcher](std::string_view text) {
            const auto match = matcher->match(text);
            // -1 is what the report counts as wrong for every intent, so a text without a match
            // lowers recall instead of being left out.
            return match ? match->label : -1;
        });
    });
}

constexpr const char* too_few_intents = "可训练的意图不足 2 个：每个意图至少需要 2 条样本";

} // namespace

TrainingBackend training_backend(std::string_view code) {
    if (code == model_backend) {
        return TrainingBackend::tfidf_lr;
    }
    if (code == "bert_crf") {
        return TrainingBackend::bert_crf;
    }
    throw DomainError(Failure::invalid, "不支持的训练后端：" + std::string(code));
}

IntentService::IntentService(store::Store& store, Clock clock, IntentRecognizer& recognizer)
    : store_(store), clock_(std::move(clock)), recognizer_(recognizer) {}

void IntentService::seed_builtins(auth::TenantId tenant) {
    // Looking first means that a tenant who already has all the built-in intents costs a read and
    // no write.
    const auto missing = store_.read([&](store::Database& db) {
        return std::ranges::any_of(builtin_intents,
                                   [&](std::string_view name) { return !category_named(db, tenant, name); });
    });
    if (missing) {
        store_.write(
            [&](store::Database& db) { seed_builtin_categories(db, tenant, builtin_intents, now()); });
    }
}

std::vector<IntentCategory> IntentService::categories(const auth::Caller& caller) {
    seed_builtins(caller.tenant());
    return store_.read([&](store::Database& db) { return list_categories(db, caller.tenant()); });
}

std::int64_t IntentService::add_category(const auth::Caller& caller, std::string name) {
    // Trimmed before the checks, so a name of spaces counts as empty and outer spaces do not use
    // up the length limit.
    name = trim(name);
    if (name.empty()) {
        throw DomainError(Failure::invalid, "意图名称不能为空");
    }
    check_length(name, max_name_chars, "意图名称");
    const auto id = store_.write(
        [&](store::Database& db) { return insert_category(db, caller.tenant(), name, false, now()); });
    // The insert itself reports a name already taken by returning no id, so no separate lookup
    // comes before it.
    if (!id) {
        throw DomainError(Failure::conflict, "意图「" + name + "」已存在");
    }
    return *id;
}

std::vector<IntentSample> IntentService::samples(const auth::Caller& caller, std::int64_t intent_id) {
    return store_.read([&](store::Database& db) {
        // Without this check an unknown intent would look the same as one that has no samples.
        if (!category_exists(db, caller.tenant(), intent_id)) {
            throw DomainError(Failure::not_found, unknown_intent);
        }
        return list_samples(db, caller.tenant(), intent_id);
    });
}

std::int64_t IntentService::add_sample(const auth::Caller& caller, std::int64_t intent_id, std::string text) {
    text = trim(text);
    if (text.empty()) {
        throw DomainError(Failure::invalid, "样本内容不能为空");
    }
    check_length(text, max_sample_chars, "样本内容");
    return store_.write([&](store::Database& db) {
        // Checked within the same write as the insert rather than in an earlier read, and an
        // exception leaves the callback before anything is inserted.
        if (!category_exists(db, caller.tenant(), intent_id)) {
            throw DomainError(Failure::not_found, unknown_intent);
        }
        const auto id = insert_sample(db, caller.tenant(), intent_id, text, now());
        if (!id) {
            throw DomainError(Failure::conflict, "该意图已有这条样本");
        }
        return *id;
    });
}

void IntentService::remove_sample(const auth::Caller& caller, std::int64_t id) {
    if (!store_.write([&](store::Database& db) { return delete_sample(db, caller.tenant(), id); })) {
        throw DomainError(Failure::not_found, unknown_sample);
    }
}

std::vector<TemplateStatus> IntentService::templates(const auth::Caller& caller) {
    const auto imports =
        store_.read([&](store::Database& db) { return template_imports(db, caller.tenant()); });
    std::vector<TemplateStatus> statuses;
    for (const auto& found : intent_templates()) {
        // The counts describe the template itself, not what the tenant holds now; only the last
        // two fields depend on the tenant's import record.
        TemplateStatus status{found.industry,
                              found.description,
                              static_cast<std::int64_t>(found.intents.size()),
                              static_cast<std::int64_t>(found.sample_count()),
                              false,
                              {}};
        if (const auto imported = imports.find(found.industry); imported != imports.end()) {
            status.imported = true;
            status.imported_intents = imported->second;
        }
        statuses.push_back(std::move(status));
    }
    return statuses;
}

// Applying a template again adds only what is missing. If one of its three intents already exists
// by name, two are created, and samples are still offered to all three.
TemplateApplied IntentService::apply_template(const auth::Caller& caller, std::string_view industry) {
    const auto* found = find_intent_template(industry);
    if (found == nullptr) {
        throw DomainError(Failure::not_found, "行业模板不存在");
    }
    seed_builtins(caller.tenant());
    return store_.write([&](store::Database& db) {
        const auto tenant = caller.tenant();
        const auto at = now();
        TemplateApplied applied;
        std::vector<std::string> created;
        for (const auto& intent : found->intents) {
            auto id = category_named(db, tenant, intent.name);
            if (!id) {
                id = insert_category(db, tenant, intent.name, false, at);
                created.push_back(intent.name);
            }
            for (const auto& sample : intent.samples) {
                // A sample the intent already has yields no id and is not counted.
                applied.samples_added += insert_sample(db, tenant, *id, sample, at) ? 1 : 0;
            }
        }
        applied.intents_added = static_cast<std::int64_t>(created.size());
        // Only the intents created by this run are passed on, which may be none; the import is
        // recorded even then.
        record_template_import(db, tenant, found->industry, created, at);
        return applied;
    });
}

EvaluationReport IntentService::train(auth::TenantId tenant) {
    seed_builtins(tenant);
    const auto data = store_.read(
        [&](store::Database& db) { return read_training_data(db, tenant, min_samples_per_intent); });
    // Intents short of samples do not count: with 5, 2 and 1 samples, two remain and training goes
    // ahead.
    if (data.names.size() < min_intents) {
        throw DomainError(Failure::invalid, too_few_intents);
    }
    // Measured before saving, so if measuring throws, the stored model stays as it was. The
    // figures belong to models that each missed their test part, while the model saved below
    // learns from all samples.
    EvaluationReport report{Backend::model, measure_model(data), data.skipped, ""};
    const auto model = IntentModel::train(data.names, data.samples).serialise();
    store_.write([&](store::Database& db) { save_model(db, tenant, model, now()); });
    return report;
}

EvaluationReport IntentService::evaluate(const auth::Caller& caller) {
    const auto tenant = caller.tenant();
    seed_builtins(tenant);
    const auto data = store_.read(
        [&](store::Database& db) { return read_training_data(db, tenant, min_samples_per_intent); });
    // The stored model only decides which method is measured. Its own weights are not scored:
    // measure_model trains again on parts of the current samples.
    const auto backend = recognizer_.model_of(tenant) ? Backend::model : Backend::keyword;
    if (data.names.size() < min_intents) {
        // Too little data comes back as a report with an error, where train throws, so the console
        // still learns the backend and the skipped intents.
        return {backend, {}, data.skipped, too_few_intents};
    }
    return {backend, backend == Backend::model ? measure_model(data) : measure_keywords(data), data.skipped,
            ""};
}

IntentCandidate IntentService::recognise(const auth::Caller& caller, std::string_view text) {
    // Asks for the candidate rather than the filtered answer, so that the test box can show a
    // confidence below the bar.
    return recognizer_.candidate(caller.tenant(), text);
}

} // namespace corvana::server::intents
