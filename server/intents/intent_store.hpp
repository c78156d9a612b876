// The SQL of intents: the only code that touches the intent tables. Each function runs inside the
// caller's hold on the store (Store::read / Store::write); none of them locks, opens a transaction
// or decides a rule.
#pragma once

#include "auth/caller.hpp"
#include "intents/records.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::intents {

using auth::TenantId;
using store::Database;

// Adds the built-in categories the tenant lacks (by name); how many it added.
int seed_builtin_categories(Database& db, TenantId tenant, std::span<const std::string_view> names,
                            std::int64_t now);
// By id, with their sample counts.
std::vector<IntentCategory> list_categories(Database& db, TenantId tenant);
bool category_exists(Database& db, TenantId tenant, std::int64_t id);
std::optional<std::int64_t> category_named(Database& db, TenantId tenant, std::string_view name);
// The new category's id; nullopt when the tenant already has one of that name.
std::optional<std::int64_t> insert_category(Database& db, TenantId tenant, std::string_view name,
                                            bool builtin, std::int64_t now);

std::vector<IntentSample> list_samples(Database& db, TenantId tenant, std::int64_t intent_id);
// The new sample's id; nullopt when the intent already has that text.
std::optional<std::int64_t> insert_sample(Database& db, TenantId tenant, std::int64_t intent_id,
                                          std::string_view text, std::int64_t now);
bool delete_sample(Database& db, TenantId tenant, std::int64_t id);

struct NamedSample {
    std::string intent;
    std::string text;
};
// Every sample of the tenant with its intent's name, by intent then sample.
std::vector<NamedSample> all_samples(Database& db, TenantId tenant);

// Industry → the intents its imports created.
std::map<std::string, std::vector<std::string>> template_imports(Database& db, TenantId tenant);
void record_template_import(Database& db, TenantId tenant, std::string_view industry,
                            const std::vector<std::string>& created_intents, std::int64_t now);

struct StoredModel {
    std::int64_t version = 0;
    std::string model;
};
std::optional<std::int64_t> model_version(Database& db, TenantId tenant);

// The revisions of what the keyword recogniser is built from: the intents with their samples, and
// the knowledge questions that join them (0 for data never changed since the revisions began).
struct KeywordSources {
    std::int64_t intents = 0;
    std::int64_t knowledge = 0;
    bool operator==(const KeywordSources&) const = default;
};
KeywordSources keyword_sources(Database& db, TenantId tenant);
std::optional<StoredModel> load_model(Database& db, TenantId tenant);
// Replaces the tenant's model with a new version; that version.
std::int64_t save_model(Database& db, TenantId tenant, std::string_view model, std::int64_t now);

} // namespace corvana::server::intents
