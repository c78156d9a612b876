#include "knowledge/schema.hpp"

#include <array>

namespace corvana::server::knowledge {

namespace {

// A tenant's own knowledge templates: each a snapshot of its knowledge when saved, as a JSON array
// of {question, answer, category}; `categories` a JSON array of texts. A published template is in
// every tenant's market.
constexpr std::string_view templates_table = R"sql(
CREATE TABLE knowledge_templates (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    industry TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    items TEXT NOT NULL,
    item_count INTEGER NOT NULL,
    categories TEXT NOT NULL DEFAULT '[]',
    published INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE INDEX knowledge_templates_by_tenant ON knowledge_templates(tenant_id, id);
CREATE INDEX knowledge_templates_published ON knowledge_templates(published, id);
)sql";

// What the analysis of unresolved questions proposes: one row per group of like questions, keyed by
// the group's question (its question key), so that a second analysis refreshes a pending row instead
// of adding one. `misses` is a JSON array of the knowledge_misses ids of the group.
constexpr std::string_view suggestions_table = R"sql(
CREATE TABLE knowledge_suggestions (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    question TEXT NOT NULL,
    question_key TEXT NOT NULL,
    frequency INTEGER NOT NULL,
    period_start INTEGER NOT NULL,
    candidate_answer TEXT NOT NULL DEFAULT '',
    suggestion TEXT NOT NULL DEFAULT '',
    misses TEXT NOT NULL DEFAULT '[]',
    status TEXT NOT NULL DEFAULT 'pending',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (tenant_id, question_key)
);
CREATE INDEX knowledge_suggestions_by_status ON knowledge_suggestions(tenant_id, status, id);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{8, templates_table},
    store::SchemaPiece{8, suggestions_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::knowledge
