/*
 * Translates HTTP requests into IntentService calls and shapes the results as JSON, with every
 * route restricted to tenant administrators. Handlers check only the form of the input; rules
 * about names, samples and duplicates are left to the service, and failures travel as DomainError.
 * Training is handed to the task service and answered at once with a task id, while evaluation
 * builds the same kind of report within the request. The handlers capture the services by
 * reference, so both must outlive the router.
 */
#include "intents/intent_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "utf8.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace corvana::server::intents {

namespace {

using auth::Caller;
using http::RequestContext;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* nothing_recognised = "未识别到意图";

http::Response ok(const json& body) {
    return http::json_response(http::Status::ok, body);
}

// The nested braces make nlohmann build an object with one key, not an array.
json items(json list) {
    return {{"items", std::move(list)}};
}

// An absent id and one that is not numeric both give not_found with the caller's message, so
// clients see the same answer as for an id that does not exist.
std::int64_t id_in(std::optional<std::string_view> text, const char* unknown) {
    const auto id = text ? http::numeric_id(*text) : std::nullopt;
    if (!id) {
        throw DomainError(Failure::not_found, unknown);
    }
    return *id;
}

// Keeps four decimals: 0.66667 becomes 6666.7, rounds to 6667 and returns as 0.6667.
double rounded(double metric) {
    constexpr double places = 10'000;
    return std::round(metric * places) / places;
}

// The keys are those of scikit-learn's classification_report. Support is a count and is therefore
// not rounded.
ordered_json metrics_json(const IntentMetrics& metrics) {
    return {{"precision", rounded(metrics.precision)},
            {"recall", rounded(metrics.recall)},
            {"f1-score", rounded(metrics.f1)},
            {"support", metrics.support}};
}

std::string_view backend_code(Backend backend) {
    return backend == Backend::model ? model_backend : keyword_backend;
}

// Built as ordered_json because plain json sorts its keys: the intents keep the order of the names
// and the two averages follow them. A report with an error carries no figures, so clients have to
// look at "ok" first.
ordered_json report_json(const EvaluationReport& evaluation) {
    if (!evaluation.error.empty()) {
        return {{"ok", false}, {"error", evaluation.error}, {"backend", backend_code(evaluation.backend)}};
    }
    auto report = ordered_json::object();
    for (const auto& [name, metrics] : evaluation.measured.rows) {
        report[name] = metrics_json(metrics);
    }
    report["macro avg"] = metrics_json(evaluation.measured.macro);
    report["weighted avg"] = metrics_json(evaluation.measured.weighted);
    return {{"ok", true},
            {"accuracy", rounded(evaluation.measured.accuracy)},
            {"sample_count", evaluation.measured.sample_count},
            {"backend", backend_code(evaluation.backend)},
            {"report", std::move(report)},
            {"skipped_intents", evaluation.skipped_intents}};
}

json template_json(const TemplateStatus& status) {
    return {{"industry", status.industry},         {"description", status.description},
            {"intent_count", status.intent_count}, {"sample_count", status.sample_count},
            {"imported", status.imported},         {"imported_intents", status.imported_intents}};
}

std::string applied_tip(const std::string& industry, const TemplateApplied& applied) {
    // Both counts must be zero. A template whose intents all exist may still bring new samples,
    // and then the second message is right: 0 intents and, say, 3 samples.
    if (applied.intents_added == 0 && applied.samples_added == 0) {
        return "「" + industry + "」模板的意图和样本都已存在，未新增内容";
    }
    return "已导入「" + industry + "」：新增 " + std::to_string(applied.intents_added) + " 个意图、" +
           std::to_string(applied.samples_added) + " 条样本，训练模型后生效";
}

} // namespace

// Routes that change data pass `audited`. The recognition test is a POST without it, since it only
// reads from the store.
void add_intent_routes(auth::GuardedRouter& routes, IntentService& intents, tasks::TaskService& tasks) {
    const auto admin = auth::roles::tenant_admin;
    const audit::Audited audited{"intents"};

    routes.get("/api/intents/categories", admin, [&intents](const RequestContext&, const Caller& caller) {
        json list = json::array();
        for (const auto& category : intents.categories(caller)) {
            list.push_back({{"id", category.id},
                            {"name", category.name},
                            {"builtin", category.builtin},
                            {"sample_count", category.sample_count}});
        }
        return ok(items(std::move(list)));
    });

    routes.post(
        "/api/intents/categories", admin,
        [&intents](const RequestContext& request, const Caller& caller) {
            // A missing name arrives as an empty string, which the service rejects with its own
            // message.
            return ok(
                {{"id", intents.add_category(caller, http::text_or_empty(request.json_object(), "name"))}});
        },
        audited);

    routes.get(
        "/api/intents/samples", admin, [&intents](const RequestContext& request, const Caller& caller) {
            json list = json::array();
            for (const auto& sample :
                 intents.samples(caller, id_in(request.query("intent_id"), unknown_intent))) {
                list.push_back({{"id", sample.id}, {"intent_id", sample.intent_id}, {"text", sample.text}});
            }
            return ok(items(std::move(list)));
        });

    routes.post(
        "/api/intents/samples", admin,
        [&intents](const RequestContext& request, const Caller& caller) {
            const auto body = request.json_object();
            const auto intent_id = http::optional_int_field(body, "intent_id");
            // A missing intent_id is reported like an unknown one, which spares clients a separate
            // error.
            if (!intent_id) {
                throw DomainError(Failure::not_found, unknown_intent);
            }
            return ok({{"id", intents.add_sample(caller, *intent_id, http::text_or_empty(body, "text"))}});
        },
        audited);

    routes.del(
        "/api/intents/samples/{id}", admin,
        [&intents](const RequestContext& request, const Caller& caller) {
            intents.remove_sample(caller, id_in(request.param("id"), unknown_sample));
            return ok({{"ok", true}});
        },
        audited);

    routes.get("/api/intents/templates", admin, [&intents](const RequestContext&, const Caller& caller) {
        json list = json::array();
        for (const auto& status : intents.templates(caller)) {
            list.push_back(template_json(status));
        }
        return ok(items(std::move(list)));
    });

    routes.post(
        "/api/intents/templates/apply", admin,
        [&intents](const RequestContext& request, const Caller& caller) {
            // Trimmed once here, so that the lookup and the tip shown to the user use the same
            // name.
            const auto industry = http::trimmed_text(request.json_object(), "industry");
            return ok({{"tip", applied_tip(industry, intents.apply_template(caller, industry))}});
        },
        audited);

    routes.post(
        "/api/intents/train", admin,
        [&intents, &tasks](const RequestContext& request, const Caller& caller) {
            const auto body = request.json_object();
            const auto code =
                http::optional_string_field(body, "backend").value_or(std::string(model_backend));
            http::optional_int_field(body, "epochs"); // taken by BERT+CRF only; checked for its type
            // Copied out because the task may run after this request and its caller are gone; the
            // closure below therefore holds the tenant by value.
            const auto tenant = caller.tenant();
            // An unknown code throws inside training_backend, before any task has been created.
            if (training_backend(code) == TrainingBackend::bert_crf) {
                // The reply still carries a task id with status ok, so a client handles the
                // refusal in the same shape as a started training.
                const auto id = tasks.refuse(tenant, training_task_kind, bert_crf_unavailable);
                return ok({{"task_id", id}, {"status", "failed"}});
            }
            // The task's result is the report as JSON text. An exception from train, such as too
            // few intents, is raised in the task and not in this reply, which has already promised
            // only "pending".
            const auto id = tasks.start(tenant, training_task_kind, [&intents, tenant] {
                return report_json(intents.train(tenant)).dump();
            });
            return ok({{"task_id", id}, {"status", "pending"}});
        },
        audited);

    routes.get("/api/intents/evaluate", admin, [&intents](const RequestContext&, const Caller& caller) {
        // Needs the ordered response so that the sequence set up in report_json reaches the
        // client.
        return http::ordered_json_response(http::Status::ok, report_json(intents.evaluate(caller)));
    });

    routes.post(
        "/api/intents/recognize", admin, [&intents](const RequestContext& request, const Caller& caller) {
            const auto text = http::text_or_empty(request.json_object(), "text");
            // Trimming serves only to detect blank input; the recogniser gets the text as it was
            // sent.
            if (trim(text).empty()) {
                throw DomainError(Failure::invalid, "请输入要识别的文本");
            }
            const auto found = intents.recognise(caller, text);
            const auto& recognition = found.recognition;
            // Below the bar the label is blanked but the backend and confidence are still shown.
            // With three intents the bar is 0.5, so a best share of 0.4213 gives an empty label,
            // the fixed description and 0.4213.
            return ok({{"label", found.recognised ? recognition.label : ""},
                       {"description", found.recognised ? recognition.description : nothing_recognised},
                       {"backend", recognition.backend},
                       {"confidence", rounded(recognition.confidence)}});
        });
}

} // namespace corvana::server::intents
