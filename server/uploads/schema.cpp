#include "uploads/schema.hpp"

#include <array>

namespace corvana::server::uploads {

namespace {

// The files that a tenant's staff uploaded (attachments, avatars), counted against the tenant, with
// what each is (`kind`: image, video, audio or file, from its first bytes) and its display name.
constexpr std::string_view tenant_files_table = R"sql(
CREATE TABLE tenant_files (
    name TEXT PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    folder TEXT NOT NULL,
    kind TEXT NOT NULL,
    file_name TEXT NOT NULL,
    size INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX tenant_files_by_tenant ON tenant_files(tenant_id, folder);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{8, tenant_files_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::uploads
