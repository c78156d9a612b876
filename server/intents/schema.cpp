#include "intents/schema.hpp"

#include <array>

namespace corvana::server::intents {

namespace {

// A tenant's intents and their labelled samples; the industry templates it imported, with the
// names of the intents each import created (a JSON array of texts); and its trained model, one row
// per tenant whose `version` grows with every training, so that each node sees a new model with
// one cheap query.
constexpr std::string_view intent_tables = R"sql(
CREATE TABLE intent_categories (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    builtin INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    UNIQUE (tenant_id, name)
);
CREATE TABLE intent_samples (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    intent_id INTEGER NOT NULL REFERENCES intent_categories(id) ON DELETE CASCADE,
    text TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE (intent_id, text)
);
CREATE INDEX intent_samples_by_tenant ON intent_samples(tenant_id, intent_id, id);
CREATE TABLE intent_template_imports (
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    industry TEXT NOT NULL,
    created_intents TEXT NOT NULL DEFAULT '[]',
    imported_at INTEGER NOT NULL,
    PRIMARY KEY (tenant_id, industry)
);
CREATE TABLE intent_models (
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    model TEXT NOT NULL,
    trained_at INTEGER NOT NULL,
    PRIMARY KEY (tenant_id)
);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{9, intent_tables},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::intents
