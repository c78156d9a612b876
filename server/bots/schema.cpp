#include "bots/schema.hpp"

#include <array>

namespace corvana::server::bots {

namespace {

// Bots: personas with knowledge of their own (knowledge_items.bot_id), routed to by channel and
// keyword. Channel types and keywords are JSON arrays of texts. `default_order` grows each time a bot
// is made a default, so that of several defaults for one channel the one set last wins.
constexpr std::string_view bots_table = R"sql(
CREATE TABLE bots (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    channel_types TEXT NOT NULL DEFAULT '[]',
    routing_keywords TEXT NOT NULL DEFAULT '[]',
    is_default INTEGER NOT NULL DEFAULT 0,
    default_order INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX bots_by_tenant ON bots(tenant_id, id);
CREATE INDEX knowledge_items_by_bot ON knowledge_items(bot_id);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{7, bots_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::bots
