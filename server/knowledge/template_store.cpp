/*
 * Keeps saved templates in one table, each row holding a full copy of the items as JSON text. The
 * item count and categories are computed once at saving, so the lists can show them without
 * parsing the items. Toggling and deleting match on id and tenant together, which makes another
 * tenant's template look missing; reading across tenants depends on the published flag. The
 * functions work on a database handed to them and leave it to the caller to open the read or write
 * around them.
 */
#include "knowledge/template_store.hpp"

#include "knowledge/knowledge_store.hpp"
#include "store/text_list.hpp"

#include <algorithm>

namespace corvana::server::knowledge {

// The template is a copy: later changes to the tenant's knowledge do not reach it. A tenant
// without knowledge still gets a template, with a count of 0.
std::int64_t save_own_template(store::Database& db, auth::TenantId tenant, const TemplateForm& form,
                               std::int64_t now) {
    std::vector<TemplateItem> items;
    for (auto& item : all_knowledge(db, tenant)) {
        items.push_back({std::move(item.question), std::move(item.answer), std::move(item.category)});
    }
    std::ranges::reverse(items); // oldest first, as they were written
    store::Statement insert{
        db, "INSERT INTO knowledge_templates (tenant_id, name, industry, description, items,"
            " item_count, categories, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant.value).bind(2, form.name).bind(3, form.industry).bind(4, form.description);
    insert.bind(5, template_items_to_json(items)).bind(6, static_cast<std::int64_t>(items.size()));
    insert.bind(7, store::text_list_to_json(categories_of(items))).bind(8, now);
    return insert.returned_id();
}

std::vector<OwnTemplate> own_templates(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db, "SELECT id, name, industry, description, item_count, published, created_at"
                                " FROM knowledge_templates WHERE tenant_id = ? ORDER BY id DESC"};
    select.bind(1, tenant.value);
    std::vector<OwnTemplate> templates;
    while (select.step()) {
        templates.push_back({select.column_int(0),
                             {select.column_text(1), select.column_text(2), select.column_text(3)},
                             select.column_int(4),
                             select.column_int(5) != 0,
                             select.column_int(6)});
    }
    return templates;
}

std::optional<bool> toggle_published(store::Database& db, auth::TenantId tenant, std::int64_t id) {
    // Flips the flag in a single statement: 1 - 0 gives 1 and 1 - 1 gives 0, which relies on the
    // column holding only 0 or 1. RETURNING hands back the new value, so no second query is
    // needed.
    store::Statement update{db, "UPDATE knowledge_templates SET published = 1 - published"
                                " WHERE id = ? AND tenant_id = ? RETURNING published"};
    update.bind(1, id).bind(2, tenant.value);
    // No returned row means that no template matched both id and tenant.
    return update.step() ? std::optional(update.column_int(0) != 0) : std::nullopt;
}

bool delete_own_template(store::Database& db, auth::TenantId tenant, std::int64_t id) {
    store::Statement remove{db, "DELETE FROM knowledge_templates WHERE id = ? AND tenant_id = ?"};
    remove.bind(1, id).bind(2, tenant.value);
    remove.run();
    return db.changes() == 1;
}

std::vector<MarketEntry> market_entries(store::Database& db, auth::TenantId tenant) {
    // The tenant filter is left out on purpose of the query; the tenant is only compared
    // afterwards to set the last field. The inner join supplies the publisher's name and drops a
    // template whose tenant row does not exist. At most the 500 newest are returned.
    store::Statement select{
        db, "SELECT t.id, t.name, t.industry, t.description, n.name, t.item_count,"
            " t.categories, t.tenant_id FROM knowledge_templates t"
            " JOIN tenants n ON n.id = t.tenant_id WHERE t.published = 1 ORDER BY t.id DESC LIMIT 500"};
    std::vector<MarketEntry> entries;
    while (select.step()) {
        entries.push_back({select.column_int(0),
                           {select.column_text(1), select.column_text(2), select.column_text(3)},
                           select.column_text(4),
                           select.column_int(5),
                           store::text_list_from_json(select.column_text(6)),
                           select.column_int(7) == tenant.value});
    }
    return entries;
}

std::optional<std::vector<TemplateItem>> shared_template_items(store::Database& db, auth::TenantId tenant,
                                                               std::int64_t id) {
    // A tenant's own template matches even while unpublished, another tenant's only as long as it
    // is published. For tenant 7, an unpublished template of tenant 8 gives no row and so nullopt.
    store::Statement select{db, "SELECT items FROM knowledge_templates"
                                " WHERE id = ? AND (published = 1 OR tenant_id = ?)"};
    select.bind(1, id).bind(2, tenant.value);
    if (!select.step()) {
        return std::nullopt;
    }
    // An empty list here means a template without items, which callers must keep apart from
    // nullopt.
    return template_items_from_json(select.column_text(0));
}

} // namespace corvana::server::knowledge
