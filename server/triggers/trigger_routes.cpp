/*
 * Turns HTTP requests on timed triggers into TriggerService calls and the service's records into
 * JSON. Each handler resolves the id in the path, reads the body where it needs one and passes the
 * caller on, so that the service can hold the work to the caller's tenant. Refusals travel as
 * DomainError exceptions, which no handler here catches. The handlers keep a reference to the
 * service, which must outlive the routes.
 */
#include "triggers/trigger_routes.hpp"

#include "clock.hpp"
#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::triggers {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;

// A trigger that has not run yet keeps the same members, with "" for the four about its last run,
// so readers need no check for missing ones.
json trigger_json(const Trigger& trigger) {
    const auto& last = trigger.last_run;
    return {{"id", trigger.id},
            {"flow_id", trigger.flow_id},
            {"name", trigger.form.name},
            {"cron", trigger.form.cron},
            {"trigger_text", trigger.form.trigger_text},
            {"channel_type", trigger.form.channel_type},
            {"channel_id", trigger.form.channel_id},
            {"user_ref", trigger.form.user_ref},
            {"enabled", trigger.enabled},
            {"last_run_at", last ? tenant_time_text(last->at) : ""},
            {"last_status", last ? last->outcome.status : ""},
            {"last_push", last ? to_string(last->outcome.push) : ""},
            {"last_msg", last ? last->outcome.message : ""}};
}

// The form of a new or rewritten trigger; absent members take their defaults.
TriggerForm form_of(const json& body) {
    TriggerForm form;
    form.name = http::text_or_empty(body, "name");
    form.cron = http::text_or_empty(body, "cron");
    form.trigger_text = http::text_or_empty(body, "trigger_text");
    // Without a channel type the form keeps its own default, "web". This holds for a rewrite too:
    // a PUT that leaves the member out resets the channel instead of keeping the stored one.
    form.channel_type = http::optional_string_field(body, "channel_type").value_or(form.channel_type);
    form.channel_id = http::optional_int_field(body, "channel_id").value_or(0);
    form.user_ref = http::text_or_empty(body, "user_ref");
    return form;
}

// An id that is not a number is refused just like one that does not exist, with the text the route
// passes in.
std::int64_t id_in_path(const RequestContext& request, const char* unknown) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        throw DomainError(Failure::not_found, unknown);
    }
    return *id;
}

http::Response ok(const json& body = {{"ok", true}}) {
    return http::json_response(HttpStatus::ok, body);
}

} // namespace

void add_trigger_routes(auth::GuardedRouter& routes, TriggerService& triggers) {
    const auto admin = auth::roles::tenant_admin;
    const audit::Audited audited{"flows"};

    routes.get("/api/flows/{id}/schedules", admin,
               [&triggers](const RequestContext& request, const Caller& caller) {
                   json items = json::array();
                   for (const auto& trigger : triggers.of_flow(caller, id_in_path(request, unknown_flow))) {
                       items.push_back(trigger_json(trigger));
                   }
                   return ok({{"items", items}});
               });

    routes.post(
        "/api/flows/{id}/schedules", admin,
        [&triggers](const RequestContext& request, const Caller& caller) {
            // Resolved before the body is read, so a bad id is answered as an unknown flow
            // whatever the body holds.
            const auto flow_id = id_in_path(request, unknown_flow);
            return ok({{"id", triggers.create(caller, flow_id, form_of(request.json_object()))}});
        },
        audited);

    routes.put(
        "/api/flows/schedules/{id}", admin,
        [&triggers](const RequestContext& request, const Caller& caller) {
            const auto id = id_in_path(request, unknown_trigger);
            const auto body = request.json_object();
            // `enabled` goes beside the form because its absence means "keep the current state",
            // while absent form members fall back to defaults.
            triggers.rewrite(caller, id, form_of(body), http::optional_bool_field(body, "enabled"));
            return ok();
        },
        audited);

    routes.del(
        "/api/flows/schedules/{id}", admin,
        [&triggers](const RequestContext& request, const Caller& caller) {
            triggers.remove(caller, id_in_path(request, unknown_trigger));
            return ok();
        },
        audited);

    routes.post(
        "/api/flows/schedules/{id}/test", admin,
        [&triggers](const RequestContext& request, const Caller& caller) {
            const auto outcome = triggers.run_now(caller, id_in_path(request, unknown_trigger));
            // The inner "ok" is the flow's result, not the push's: a flow that ran but whose push
            // failed answers ok true, push "failed" and the reason in "msg".
            return ok({{"ok", outcome.ok},
                       {"status", outcome.status},
                       {"push", to_string(outcome.push)},
                       {"reply", outcome.reply},
                       {"msg", outcome.message}});
        },
        audited);
}

} // namespace corvana::server::triggers
