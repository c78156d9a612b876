/*
 * Offers a tenant's bots over HTTP: list, create, rewrite and delete. The handlers translate
 * between JSON and the bot types with bot_json and form_of, and leave the work to BotService,
 * passing it the caller. The three writes share one audit declaration, while listing is not
 * audited. The service is captured by reference and must outlive the router.
 */
#include "bots/bot_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::bots {

namespace {

using auth::Caller;
using http::RequestContext;
using nlohmann::json;

json bot_json(const Bot& bot) {
    return {{"id", bot.id},
            {"name", bot.form.name},
            {"description", bot.form.description},
            {"channel_types", bot.form.channel_types},
            {"routing_keywords", bot.form.routing_keywords},
            {"is_default", bot.form.is_default},
            {"active", bot.form.active},
            {"qa_count", bot.qa_count}};
}

// Absent lists are empty and absent switches take a new bot's defaults.
BotForm form_of(const json& body) {
    BotForm form;
    form.name = http::text_or_empty(body, "name");
    form.description = http::text_or_empty(body, "description");
    // The test for presence must come first, because operator[] on a const json may not be used
    // with a missing key. An explicit null counts as absent.
    if (body.contains("channel_types") && !body["channel_types"].is_null()) {
        form.channel_types = http::string_list_field(body, "channel_types");
    }
    if (body.contains("routing_keywords") && !body["routing_keywords"].is_null()) {
        form.routing_keywords = http::string_list_field(body, "routing_keywords");
    }
    form.is_default = http::optional_bool_field(body, "is_default").value_or(false);
    // value_or only fills an empty optional, so an explicit false is kept.
    form.active = http::optional_bool_field(body, "active").value_or(true);
    return form;
}

std::int64_t bot_id(const RequestContext& request) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        // An id that is not a number gets the not-found failure before the service is called.
        throw DomainError(Failure::not_found, unknown_bot);
    }
    return *id;
}

http::Response ok(const json& body = {{"ok", true}}) {
    return http::json_response(http::Status::ok, body);
}

} // namespace

void add_bot_routes(auth::GuardedRouter& routes, BotService& bots) {
    // This set holds the admin role alone, so agents and superadmins get 403 on all of these
    // routes.
    const auto admin = auth::roles::tenant_admin;
    const audit::Audited audited{"bots"};

    routes.get("/api/bots", admin, [&bots](const RequestContext&, const Caller& caller) {
        // Starting from an array makes a tenant without bots answer [], where a default json would
        // answer null.
        json items = json::array();
        for (const auto& bot : bots.all(caller)) {
            items.push_back(bot_json(bot));
        }
        return ok(items);
    });

    routes.post(
        "/api/bots", admin,
        [&bots](const RequestContext& request, const Caller& caller) {
            return ok({{"id", bots.create(caller, form_of(request.json_object()))}});
        },
        audited);

    routes.put(
        "/api/bots/{id}", admin,
        [&bots](const RequestContext& request, const Caller& caller) {
            // The form is built from the body alone: a PUT that leaves out active passes true, and
            // one that leaves out is_default passes false, whatever the bot had before.
            bots.rewrite(caller, bot_id(request), form_of(request.json_object()));
            return ok();
        },
        audited);

    routes.del(
        "/api/bots/{id}", admin,
        [&bots](const RequestContext& request, const Caller& caller) {
            bots.remove(caller, bot_id(request));
            return ok();
        },
        audited);
}

} // namespace corvana::server::bots
