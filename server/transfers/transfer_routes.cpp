/*
 * Turns requests about transfer rules into calls on TransferRuleService and the results into JSON.
 * A request body becomes a RuleForm in form_of, which sorts out types and defaults but leaves the
 * allowed ranges to the service. Problems leave a handler as a DomainError, which is not caught
 * here. The handlers keep the service by reference, so it must outlive the router they are added
 * to.
 */
#include "transfers/transfer_routes.hpp"

#include "clock.hpp"
#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::server::transfers {

namespace {

using auth::Caller;
using http::RequestContext;
using nlohmann::json;

constexpr int default_log_limit = 50;
constexpr int max_log_limit = 200;

json rule_json(const chat::TransferRule& rule) {
    return {{"id", rule.id},
            {"name", rule.name},
            {"rule_type", rule.rule_type},
            {"rule_type_label", chat::rule_type_label(rule.rule_type)},
            {"keywords", rule.keywords},
            {"threshold", rule.threshold},
            {"priority", rule.priority},
            {"enabled", rule.enabled},
            {"builtin", rule.builtin}};
}

// A missing or null threshold gives RuleForm's default of 0.5, while a string such as "0.7" is
// refused rather than converted. The range is not tested here; the service does that.
double threshold_of(const json& body) {
    const auto it = body.find("threshold");
    if (it == body.end() || it->is_null()) {
        return RuleForm{}.threshold;
    }
    if (!it->is_number()) {
        throw DomainError(Failure::invalid, "触发阈值应在 0 到 1 之间");
    }
    return it->get<double>();
}

RuleForm form_of(const json& body) {
    RuleForm form;
    form.name = http::text_or_empty(body, "name");
    form.rule_type = http::text_or_empty(body, "rule_type");
    // An explicit null counts like a missing field and leaves the list empty.
    if (body.contains("keywords") && !body["keywords"].is_null()) {
        form.keywords = http::string_list_field(body, "keywords");
    }
    form.threshold = threshold_of(body);
    const auto priority = http::optional_int_field(body, "priority").value_or(RuleForm{}.priority);
    // The clamp makes the 64-bit number fit an int without wrapping. Its ends lie just outside the
    // accepted 0..9999, so a wrong value stays wrong: 5000000000 becomes 10000 and -7 becomes -1,
    // and the service refuses both.
    form.priority = static_cast<int>(std::clamp<std::int64_t>(priority, -1, 10000));
    // Kept optional on purpose: when it is unset, an update leaves the stored flag alone and an
    // insert takes true.
    form.enabled = http::optional_bool_field(body, "enabled");
    return form;
}

// An id that is not a number gets the same not-found answer as a number that belongs to no rule of
// the tenant.
std::int64_t rule_id(const RequestContext& request) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        throw DomainError(Failure::not_found, unknown_rule);
    }
    return *id;
}

// Without a hit the rule's id, name, type and the score are absent, so a client has to look at
// triggered first.
json trial_json(const std::optional<chat::RuleHit>& hit) {
    if (!hit) {
        return {{"triggered", false}, {"rule_type_label", ""}, {"keywords_hit", json::array()}};
    }
    return {{"triggered", true},
            {"rule_id", hit->rule_id},
            {"rule_name", hit->name},
            {"rule_type", hit->rule_type},
            {"rule_type_label", chat::rule_type_label(hit->rule_type)},
            {"keywords_hit", hit->keywords_hit},
            {"score", hit->score}};
}

// The detail is kept as it was written; the snapshot is JSON (text that does not parse is shown as it is).
json log_json(const TransferLogEntry& entry) {
    // With exceptions switched off, a failed parse comes back as a discarded value, which has to
    // be replaced before it can go into the answer.
    auto snapshot = json::parse(entry.context_snapshot, nullptr, false);
    return {
        {"id", entry.id},
        {"created_at", iso_time(entry.created_at)},
        {"session_id", entry.session_id},
        {"trigger_type", entry.trigger_type},
        {"trigger_detail", entry.trigger_detail},
        {"context_snapshot", snapshot.is_discarded() ? json(entry.context_snapshot) : std::move(snapshot)}};
}

// A missing or non-numeric limit gives 50; a number is brought into 1..200, so limit=500 reads at
// most 200 entries.
int log_limit(const RequestContext& request) {
    const auto text = request.query("limit");
    const auto limit = text ? http::numeric_id(*text) : std::nullopt;
    return static_cast<int>(std::clamp<std::int64_t>(limit.value_or(default_log_limit), 1, max_log_limit));
}

http::Response ok(const json& body = {{"ok", true}}) {
    return http::json_response(http::Status::ok, body);
}

} // namespace

void add_transfer_routes(auth::GuardedRouter& routes, TransferRuleService& rules) {
    const auto admin = auth::roles::tenant_admin;
    const audit::Audited audited{"transfer_rules"};

    routes.get("/api/transfer-rules", admin, [&rules](const RequestContext&, const Caller& caller) {
        json items = json::array();
        for (const auto& rule : rules.all(caller)) {
            items.push_back(rule_json(rule));
        }
        return ok({{"items", items}});
    });

    routes.post(
        "/api/transfer-rules", admin,
        [&rules](const RequestContext& request, const Caller& caller) {
            return ok({{"id", rules.create(caller, form_of(request.json_object()))}});
        },
        audited);

    // The {id} pattern is registered for PUT and DELETE only, so the fixed paths ending in /test
    // (POST) and /logs (GET) do not compete with it.
    routes.put(
        "/api/transfer-rules/{id}", admin,
        [&rules](const RequestContext& request, const Caller& caller) {
            rules.rewrite(caller, rule_id(request), form_of(request.json_object()));
            return ok();
        },
        audited);

    routes.del(
        "/api/transfer-rules/{id}", admin,
        [&rules](const RequestContext& request, const Caller& caller) {
            rules.remove(caller, rule_id(request));
            return ok();
        },
        audited);

    // A trial changes no rule, so this POST goes without the audit marker that the three changing
    // routes pass.
    routes.post(
        "/api/transfer-rules/test", admin, [&rules](const RequestContext& request, const Caller& caller) {
            return ok(trial_json(rules.trial(caller, http::text_or_empty(request.json_object(), "text"))));
        });

    routes.get("/api/transfer-rules/logs", admin,
               [&rules](const RequestContext& request, const Caller& caller) {
                   json items = json::array();
                   for (const auto& entry : rules.logs(caller, log_limit(request))) {
                       items.push_back(log_json(entry));
                   }
                   return ok({{"items", items}});
               });
}

} // namespace corvana::server::transfers
