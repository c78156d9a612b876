#include "intents/schema.hpp"

#include <array>
#include <string>
#include <string_view>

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

// A revision per tenant that every change of its intents or samples moves on, so that what the
// recogniser builds from them (keyword_matcher.hpp) is rebuilt on every node exactly when they
// change. A new row starts at a random revision: a tenant's row that went and came back does not
// repeat one that a node still holds.
constexpr std::string_view intent_revisions_table = R"sql(
CREATE TABLE intent_revisions (
    tenant_id INTEGER PRIMARY KEY,
    revision INTEGER NOT NULL
);
)sql";

constexpr std::string_view intent_revision_triggers_postgresql = R"sql(
CREATE FUNCTION intent_bump_revision() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    changed RECORD;
BEGIN
    IF TG_OP = 'DELETE' THEN changed := OLD; ELSE changed := NEW; END IF;
    INSERT INTO intent_revisions (tenant_id, revision)
        VALUES (changed.tenant_id, floor(random() * 1073741823)::bigint + 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = intent_revisions.revision + 1;
    RETURN NULL;
END;
$$;
CREATE TRIGGER intent_categories_revised AFTER INSERT OR UPDATE OR DELETE ON intent_categories
    FOR EACH ROW EXECUTE FUNCTION intent_bump_revision();
CREATE TRIGGER intent_samples_revised AFTER INSERT OR UPDATE OR DELETE ON intent_samples
    FOR EACH ROW EXECUTE FUNCTION intent_bump_revision();
)sql";

constexpr std::array revised_tables =
    std::to_array<std::string_view>({"intent_categories", "intent_samples"});

} // namespace

std::span<const store::SchemaPiece> schema() {
    static const std::string intent_revision_triggers = store::sqlite_triggers_on_every_change(
        revised_tables, "revised",
        "INSERT INTO intent_revisions (tenant_id, revision)"
        " VALUES (ROW.tenant_id, (random() & 1073741823) + 1)"
        " ON CONFLICT (tenant_id) DO UPDATE SET revision = revision + 1;");
    static const std::array pieces{
        store::SchemaPiece{9, intent_tables},
        store::SchemaPiece{12, intent_revisions_table},
        store::SchemaPiece{12, intent_revision_triggers, store::Dialect::sqlite},
        store::SchemaPiece{12, intent_revision_triggers_postgresql, store::Dialect::postgresql},
    };
    return pieces;
}

} // namespace corvana::server::intents
