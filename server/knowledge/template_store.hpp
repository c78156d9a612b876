// The SQL of the templates tenants save: snapshots of their knowledge, and the market of those
// published to every tenant.
#pragma once

#include "auth/caller.hpp"
#include "knowledge/templates.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::server::knowledge {

struct TemplateForm {
    std::string name;
    std::string industry;
    std::string description;
};

struct OwnTemplate {
    std::int64_t id = 0;
    TemplateForm form;
    std::int64_t count = 0;
    bool published = false;
    std::int64_t created_at = 0;
};

struct MarketEntry {
    std::int64_t id = 0;
    TemplateForm form;
    std::string company; // the publishing tenant's name
    std::int64_t count = 0;
    std::vector<std::string> categories;
    bool mine = false;
};

// Saves the tenant's whole knowledge as it is now as a new, unpublished template; its id.
std::int64_t save_own_template(store::Database& db, auth::TenantId tenant, const TemplateForm& form,
                               std::int64_t now);
std::vector<OwnTemplate> own_templates(store::Database& db, auth::TenantId tenant);
// The template's new state; nullopt when the tenant has no such template.
std::optional<bool> toggle_published(store::Database& db, auth::TenantId tenant, std::int64_t id);
bool delete_own_template(store::Database& db, auth::TenantId tenant, std::int64_t id);

// Every published template of every tenant, newest first; `mine` for the caller's.
std::vector<MarketEntry> market_entries(store::Database& db, auth::TenantId tenant);
// The items of a template the tenant may apply: a published one, or one of its own.
std::optional<std::vector<TemplateItem>> shared_template_items(store::Database& db, auth::TenantId tenant,
                                                               std::int64_t id);

} // namespace corvana::server::knowledge
