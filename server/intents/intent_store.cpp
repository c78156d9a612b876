#include "intents/intent_store.hpp"

#include "store/text_list.hpp"

#include <algorithm>

namespace corvana::server::intents {

namespace {

using store::Statement;

} // namespace

int seed_builtin_categories(Database& db, TenantId tenant, std::span<const std::string_view> names,
                            std::int64_t now) {
    int added = 0;
    for (const auto name : names) {
        added += insert_category(db, tenant, name, true, now) ? 1 : 0;
    }
    return added;
}

std::vector<IntentCategory> list_categories(Database& db, TenantId tenant) {
    Statement select{
        db, "SELECT c.id, c.name, c.builtin, (SELECT count(*) FROM intent_samples s"
            " WHERE s.intent_id = c.id) FROM intent_categories c WHERE c.tenant_id = ? ORDER BY c.id"};
    select.bind(1, tenant.value);
    std::vector<IntentCategory> categories;
    while (select.step()) {
        categories.push_back(
            {select.column_int(0), select.column_text(1), select.column_int(2) != 0, select.column_int(3)});
    }
    return categories;
}

bool category_exists(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, "SELECT 1 FROM intent_categories WHERE id = ? AND tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    return select.step();
}

std::optional<std::int64_t> category_named(Database& db, TenantId tenant, std::string_view name) {
    Statement select{db, "SELECT id FROM intent_categories WHERE tenant_id = ? AND name = ?"};
    select.bind(1, tenant.value).bind(2, name);
    return select.step() ? std::optional(select.column_int(0)) : std::nullopt;
}

std::optional<std::int64_t> insert_category(Database& db, TenantId tenant, std::string_view name,
                                            bool builtin, std::int64_t now) {
    Statement insert{
        db, "INSERT INTO intent_categories (tenant_id, name, builtin, created_at) VALUES (?, ?, ?, ?)"
            " ON CONFLICT (tenant_id, name) DO NOTHING RETURNING id"};
    insert.bind(1, tenant.value).bind(2, name).bind(3, builtin ? 1 : 0).bind(4, now);
    return insert.step() ? std::optional(insert.column_int(0)) : std::nullopt;
}

std::vector<IntentSample> list_samples(Database& db, TenantId tenant, std::int64_t intent_id) {
    Statement select{db,
                     "SELECT id, intent_id, text FROM intent_samples WHERE tenant_id = ? AND intent_id = ?"
                     " ORDER BY id"};
    select.bind(1, tenant.value).bind(2, intent_id);
    std::vector<IntentSample> samples;
    while (select.step()) {
        samples.push_back({select.column_int(0), select.column_int(1), select.column_text(2)});
    }
    return samples;
}

std::optional<std::int64_t> insert_sample(Database& db, TenantId tenant, std::int64_t intent_id,
                                          std::string_view text, std::int64_t now) {
    Statement insert{db,
                     "INSERT INTO intent_samples (tenant_id, intent_id, text, created_at) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT (intent_id, text) DO NOTHING RETURNING id"};
    insert.bind(1, tenant.value).bind(2, intent_id).bind(3, text).bind(4, now);
    return insert.step() ? std::optional(insert.column_int(0)) : std::nullopt;
}

bool delete_sample(Database& db, TenantId tenant, std::int64_t id) {
    Statement remove{db, "DELETE FROM intent_samples WHERE id = ? AND tenant_id = ?"};
    remove.bind(1, id).bind(2, tenant.value);
    remove.run();
    return db.changes() == 1;
}

std::vector<NamedSample> all_samples(Database& db, TenantId tenant) {
    Statement select{
        db, "SELECT c.name, s.text FROM intent_samples s JOIN intent_categories c ON c.id = s.intent_id"
            " WHERE s.tenant_id = ? ORDER BY c.id, s.id"};
    select.bind(1, tenant.value);
    std::vector<NamedSample> samples;
    while (select.step()) {
        samples.push_back({select.column_text(0), select.column_text(1)});
    }
    return samples;
}

std::map<std::string, std::vector<std::string>> template_imports(Database& db, TenantId tenant) {
    Statement select{db, "SELECT industry, created_intents FROM intent_template_imports WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    std::map<std::string, std::vector<std::string>> imports;
    while (select.step()) {
        imports.emplace(select.column_text(0), store::text_list_from_json(select.column_text(1)));
    }
    return imports;
}

void record_template_import(Database& db, TenantId tenant, std::string_view industry,
                            const std::vector<std::string>& created_intents, std::int64_t now) {
    auto created = template_imports(db, tenant)[std::string(industry)];
    for (const auto& name : created_intents) {
        if (std::ranges::find(created, name) == created.end()) {
            created.push_back(name);
        }
    }
    Statement upsert{db,
                     "INSERT INTO intent_template_imports (tenant_id, industry, created_intents, imported_at)"
                     " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (tenant_id, industry)"
                     " DO UPDATE SET created_intents = ?3, imported_at = ?4"};
    upsert.bind(1, tenant.value).bind(2, industry).bind(3, store::text_list_to_json(created)).bind(4, now);
    upsert.run();
}

std::optional<std::int64_t> model_version(Database& db, TenantId tenant) {
    Statement select{db, "SELECT version FROM intent_models WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    return select.step() ? std::optional(select.column_int(0)) : std::nullopt;
}

KeywordSources keyword_sources(Database& db, TenantId tenant) {
    Statement select{db, "SELECT (SELECT revision FROM intent_revisions WHERE tenant_id = ?),"
                         " (SELECT revision FROM knowledge_revisions WHERE tenant_id = ?)"};
    select.bind(1, tenant.value).bind(2, tenant.value);
    select.step();
    return {select.column_is_null(0) ? 0 : select.column_int(0),
            select.column_is_null(1) ? 0 : select.column_int(1)};
}

std::optional<StoredModel> load_model(Database& db, TenantId tenant) {
    Statement select{db, "SELECT version, model FROM intent_models WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    return select.step() ? std::optional(StoredModel{select.column_int(0), select.column_text(1)})
                         : std::nullopt;
}

std::int64_t save_model(Database& db, TenantId tenant, std::string_view model, std::int64_t now) {
    Statement upsert{
        db, "INSERT INTO intent_models (tenant_id, version, model, trained_at) VALUES (?1, 1, ?2, ?3)"
            " ON CONFLICT (tenant_id) DO UPDATE SET version = intent_models.version + 1,"
            " model = ?2, trained_at = ?3 RETURNING version"};
    upsert.bind(1, tenant.value).bind(2, model).bind(3, now);
    upsert.step();
    return upsert.column_int(0);
}

} // namespace corvana::server::intents
