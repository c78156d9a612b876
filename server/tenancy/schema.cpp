/*
 * Declares the tenant_settings table as a schema piece for the migrations. Its primary key allows
 * one row per tenant and key, which put_setting's ON CONFLICT clause relies on; rows vanish with
 * their tenant.
 */
#include "tenancy/schema.hpp"

#include <array>

namespace corvana::server::tenancy {

namespace {

constexpr std::string_view settings_table = R"sql(
-- Each tenant's settings, one value (text, often JSON) per key.
CREATE TABLE tenant_settings (
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (tenant_id, key)
) WITHOUT ROWID;
)sql";

constexpr std::array pieces{
    store::SchemaPiece{2, settings_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::tenancy
