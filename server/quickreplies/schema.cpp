/*
 * Holds the SQL that creates the quick_replies table and its index, and hands it out as one
 * numbered schema piece. Any further piece belongs in the same array, which schema() exposes
 * whole.
 */
#include "quickreplies/schema.hpp"

#include <array>

namespace corvana::server::quickreplies {

namespace {

// The index continues from tenant_id to sort and id, so one tenant's replies can be read in their
// listing order without a separate sort.
constexpr std::string_view quick_replies_table = R"sql(
CREATE TABLE quick_replies (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    category TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0 CHECK (sort BETWEEN 0 AND 9999),
    active INTEGER NOT NULL DEFAULT 1,
    usage_count INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX quick_replies_by_tenant ON quick_replies(tenant_id, sort, id);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{3, quick_replies_table},
};

} // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::quickreplies
