/*
 * Serves knowledge templates over HTTP: the built-in ones, those the tenant saved and those shared
 * on the market. The lists turn their entries into JSON under "items", and both apply routes end
 * in add_new_knowledge and report the same two counts. Ids, keys and form fields are checked
 * before a write is opened, and a lookup that finds nothing becomes one common not-found error.
 * The store is captured by reference and must outlive the routes; the clock is copied into the
 * handlers that use it.
 */
#include "domain_error.hpp"
#include "form_rules.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "knowledge/knowledge_routes.hpp"
#include "knowledge/knowledge_store.hpp"
#include "knowledge/template_store.hpp"
#include "utf8.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::knowledge {

namespace {

using auth::Caller;
using http::RequestContext;
using nlohmann::json;

constexpr const char* unknown_template = "模板不存在";

// Wraps the list in an object, unlike the suggestions list, which is a bare array. Callers move
// their array in, so it is not copied.
json items_answer(json items) {
    return {{"items", std::move(items)}};
}

// Count and categories are worked out from the items on each request, while the saved templates
// carry both as stored columns. Built-in templates are addressed by key, saved ones by id.
json builtin_json(const BuiltinTemplate& found) {
    return {{"key", found.key},
            {"name", found.name},
            {"description", found.description},
            {"count", found.items.size()},
            {"categories", categories_of(found.items)}};
}

// The id is the one the shared apply route expects. The type is the same for all entries here,
// including the caller's own.
json market_json(const MarketEntry& entry) {
    return {{"id", entry.id},
            {"type", "shared"},
            {"name", entry.form.name},
            {"description", entry.form.description},
            {"industry", entry.form.industry},
            {"company", entry.company},
            {"count", entry.count},
            {"categories", entry.categories},
            {"mine", entry.mine}};
}

json own_json(const OwnTemplate& own) {
    return {{"id", own.id},
            {"name", own.form.name},
            {"industry", own.form.industry},
            {"description", own.form.description},
            {"count", own.count},
            {"published", own.published},
            {"created_at", iso_time(own.created_at)}};
}

// Trimming comes before the checks, so a name of spaces counts as empty and surrounding blanks do
// not use up the length limits. Only the name is required; industry and description may be empty.
TemplateForm form_of(const json& body) {
    TemplateForm form{std::string(trim(http::text_or_empty(body, "name"))),
                      std::string(trim(http::text_or_empty(body, "industry"))),
                      std::string(trim(http::text_or_empty(body, "description")))};
    if (form.name.empty()) {
        throw DomainError(Failure::invalid, "模板名称不能为空");
    }
    check_length(form.name, 64, "模板名称");
    check_length(form.industry, 32, "行业");
    check_length(form.description, 200, "描述");
    return form;
}

// A malformed id is answered like an unknown template, so clients have one case to handle.
std::int64_t id_of(const RequestContext& request) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        throw DomainError(Failure::not_found, unknown_template);
    }
    return *id;
}

http::Response applied(const BatchResult& result) {
    return http::json_response(http::Status::ok,
                               {{"imported", result.imported}, {"skipped", result.skipped}});
}

} // namespace

void add_template_routes(auth::GuardedRouter& routes, store::Store& store, Clock clock) {
    const auto admin = auth::roles::tenant_admin;
    const audit::Audited audited{"templates"};

    // Uses neither the store nor the caller: the built-in templates are the same for all tenants.
    routes.get("/api/templates", admin, [](const RequestContext&, const Caller&) {
        json items = json::array();
        for (const auto& found : builtin_templates()) {
            items.push_back(builtin_json(found));
        }
        return http::json_response(http::Status::ok, items_answer(std::move(items)));
    });

    routes.get("/api/templates/market", admin, [&store](const RequestContext&, const Caller& caller) {
        json items = json::array();
        for (const auto& entry :
             store.read([&](store::Database& db) { return market_entries(db, caller.tenant()); })) {
            items.push_back(market_json(entry));
        }
        return http::json_response(http::Status::ok, items_answer(std::move(items)));
    });

    routes.get("/api/templates/mine", admin, [&store](const RequestContext&, const Caller& caller) {
        json items = json::array();
        for (const auto& own :
             store.read([&](store::Database& db) { return own_templates(db, caller.tenant()); })) {
            items.push_back(own_json(own));
        }
        return http::json_response(http::Status::ok, items_answer(std::move(items)));
    });

    routes.post(
        "/api/templates/mine", admin,
        [&store, clock](const RequestContext& request, const Caller& caller) {
            // The body supplies only the descriptive fields. The items come from the tenant's
            // current knowledge, read inside the same write that saves the template.
            const auto form = form_of(request.json_object());
            const auto id = store.write([&](store::Database& db) {
                return save_own_template(db, caller.tenant(), form, to_unix_seconds(clock()));
            });
            return http::json_response(http::Status::ok, {{"id", id}});
        },
        audited);

    routes.post(
        "/api/templates/mine/{id}/toggle", admin,
        [&store](const RequestContext& request, const Caller& caller) {
            const auto id = id_of(request);
            const auto published =
                store.write([&](store::Database& db) { return toggle_published(db, caller.tenant(), id); });
            // Tests whether there is a value, not the value itself: a contained false means the
            // template was found and is now unpublished, which is a normal answer.
            if (!published) {
                throw DomainError(Failure::not_found, unknown_template);
            }
            return http::json_response(http::Status::ok, {{"published", *published}});
        },
        audited);

    routes.del(
        "/api/templates/mine/{id}", admin,
        [&store](const RequestContext& request, const Caller& caller) {
            const auto id = id_of(request);
            store.write([&](store::Database& db) {
                // The deletion reports false both for an unknown id and for another tenant's
                // template, and the two get the same answer.
                if (!delete_own_template(db, caller.tenant(), id)) {
                    throw DomainError(Failure::not_found, unknown_template);
                }
            });
            return http::json_response(http::Status::ok, {{"ok", true}});
        },
        audited);

    routes.post(
        "/api/templates/shared/{id}/apply", admin,
        [&store, clock](const RequestContext& request, const Caller& caller) {
            const auto id = id_of(request);
            return applied(store.write([&](store::Database& db) {
                // Looked up in the same write that adds the entries, so the right to use the
                // template is decided together with its use. An empty but existing template passes
                // this check and simply adds nothing.
                const auto items = shared_template_items(db, caller.tenant(), id);
                if (!items) {
                    throw DomainError(Failure::not_found, unknown_template);
                }
                return add_new_knowledge(db, caller.tenant(), as_knowledge(*items), to_unix_seconds(clock()));
            }));
        },
        audited);

    // This path has one segment before "apply" where the shared route has two, so
    // "/api/templates/shared/5/apply" belongs to the route above.
    routes.post(
        "/api/templates/{key}/apply", admin,
        [&store, clock](const RequestContext& request, const Caller& caller) {
            const auto* found = find_builtin_template(request.param("key"));
            if (found == nullptr) {
                throw DomainError(Failure::not_found, unknown_template);
            }
            // Converted before the write is opened, because built-in items need no database; only
            // the insertion happens inside.
            const auto entries = as_knowledge(found->items);
            return applied(store.write([&](store::Database& db) {
                return add_new_knowledge(db, caller.tenant(), entries, to_unix_seconds(clock()));
            }));
        },
        audited);
}

} // namespace corvana::server::knowledge
