/*
 * Connects the settings, sensitive-word and widget endpoints to the code that does the work,
 * turning JSON bodies and path ids into typed arguments and results back into JSON. The admin
 * routes take their tenant from the signed-in caller, not from the request; the widget route,
 * which has no caller, lets the conversation engine choose it from company_id. The handlers hold
 * references to the store, word service and engine, which must therefore outlive the router.
 */
#include "tenancy/settings_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "moderation/sensitive_store.hpp"
#include "tenancy/console_settings.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::tenancy {

namespace {

using auth::Caller;
using http::RequestContext;
using nlohmann::json;

// [{key, value}]; a value may come as text, number or true/false.
std::vector<SettingPair> pairs_of(const json& body) {
    if (!body.is_array()) {
        throw DomainError(Failure::invalid, "设置应为 {key, value} 的数组");
    }
    std::vector<SettingPair> pairs;
    for (const auto& item : body) {
        if (!item.is_object()) {
            throw DomainError(Failure::invalid, "设置应为 {key, value} 的数组");
        }
        SettingPair pair{http::string_field(item, "key"), ""};
        const auto value = item.find("value");
        // A missing or null value stays "", which write_settings takes as a return to the default.
        if (value != item.end() && !value->is_null()) {
            // Other types become their JSON text, 400 as "400" and true as "true", the form that
            // the checks expect.
            pair.value = value->is_string() ? value->get<std::string>() : value->dump();
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

json word_json(const chat::SensitiveWord& word) {
    return {{"id", word.id}, {"word", word.word}, {"action", moderation::to_string(word.action)}};
}

// Nothing when the parameter is missing or empty; an id that does not parse is answered as an
// unknown company, not as bad input.
std::optional<std::int64_t> company_of(const RequestContext& request) {
    const auto text = request.query("company_id");
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const auto id = http::numeric_id(*text);
    if (!id) {
        throw DomainError(Failure::not_found, "企业不存在");
    }
    return id;
}

http::Response ok(const json& body = {{"ok", true}}) {
    return http::json_response(http::Status::ok, body);
}

} // namespace

void add_settings_routes(auth::GuardedRouter& routes, store::Store& store, Clock clock,
                         moderation::SensitiveWordService& words, chat::ConversationEngine& chat) {
    const auto admin = auth::roles::tenant_admin;
    // Handed to the three routes that change something; the reading ones go without it.
    const audit::Audited audited{"settings"};

    routes.get("/api/admin/settings", admin, [&store](const RequestContext&, const Caller& caller) {
        return ok(store.read([&](store::Database& db) { return settings_json(db, caller.tenant()); }));
    });

    routes.put(
        "/api/admin/settings", admin,
        [&store, clock](const RequestContext& request, const Caller& caller) {
            // Parsed before the write starts: a malformed body takes no connection, and a retried
            // transaction reuses the same pairs.
            const auto pairs = pairs_of(request.json_body());
            store.write([&](store::Database& db) {
                write_settings(db, caller.tenant(), pairs, to_unix_seconds(clock()));
            });
            return ok();
        },
        audited);

    routes.get("/api/admin/sensitive", admin, [&words](const RequestContext&, const Caller& caller) {
        json items = json::array();
        for (const auto& word : words.all(caller)) {
            items.push_back(word_json(word));
        }
        return ok(items);
    });

    routes.post(
        "/api/admin/sensitive", admin,
        [&words](const RequestContext& request, const Caller& caller) {
            const auto body = request.json_object();
            return ok(word_json(
                words.add(caller, http::text_or_empty(body, "word"), http::text_or_empty(body, "action"))));
        },
        audited);

    routes.del(
        "/api/admin/sensitive/{id}", admin,
        [&words](const RequestContext& request, const Caller& caller) {
            const auto id = http::numeric_id(request.param("id"));
            // An id that is no number can name no word, so it gets 404.
            if (!id) {
                throw DomainError(Failure::not_found, "敏感词不存在");
            }
            words.remove(caller, *id);
            return ok();
        },
        audited);

    routes.open(http::Verb::get, "/api/widget/settings", [&store, &chat](const RequestContext& request) {
        // Resolved before store.read, so the engine's lookup does not run inside this lease;
        // SQLite has just one connection to give.
        const auto tenant = chat.tenant_for_page(company_of(request));
        return ok(store.read([&](store::Database& db) { return widget_settings_json(db, tenant); }));
    });
}

} // namespace corvana::server::tenancy
