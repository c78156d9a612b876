#include "audit/schema.hpp"

#include <array>

namespace corvana::server::audit {

namespace {

// The operation audit trail: who changed what through the console, and every sign-in. Entries are
// append-only, which the triggers enforce for any writer. The tenant and user ids are plain history
// without foreign keys: a cascade or SET NULL from tenants or users would be an UPDATE or DELETE
// here that the triggers refuse, so removing a tenant or user would fail; and the trail should keep
// naming who acted after they are gone.
constexpr std::string_view audit_table = R"sql(
CREATE TABLE audit_logs (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER,
    user_id INTEGER,
    username TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL DEFAULT '',
    module TEXT NOT NULL,
    action TEXT NOT NULL CHECK (action IN ('create', 'update', 'delete', 'login', 'register', 'other')),
    detail TEXT NOT NULL DEFAULT '',
    path TEXT NOT NULL DEFAULT '',
    ip TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX audit_logs_by_tenant ON audit_logs(tenant_id, id);
)sql";

constexpr std::string_view append_only_triggers = R"sql(
CREATE TRIGGER audit_logs_no_update BEFORE UPDATE ON audit_logs BEGIN
    SELECT RAISE(ABORT, 'audit entries are append-only');
END;
CREATE TRIGGER audit_logs_no_delete BEFORE DELETE ON audit_logs BEGIN
    SELECT RAISE(ABORT, 'audit entries are append-only');
END;
)sql";

constexpr std::string_view append_only_triggers_postgresql = R"sql(
CREATE FUNCTION audit_logs_append_only() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION 'audit entries are append-only';
END;
$$;
CREATE TRIGGER audit_logs_no_update BEFORE UPDATE ON audit_logs
    FOR EACH ROW EXECUTE FUNCTION audit_logs_append_only();
CREATE TRIGGER audit_logs_no_delete BEFORE DELETE ON audit_logs
    FOR EACH ROW EXECUTE FUNCTION audit_logs_append_only();
CREATE TRIGGER audit_logs_no_truncate BEFORE TRUNCATE ON audit_logs
    FOR EACH STATEMENT EXECUTE FUNCTION audit_logs_append_only();
)sql";

constexpr std::array pieces{
    store::SchemaPiece{4, audit_table},
    store::SchemaPiece{4, append_only_triggers, store::Dialect::sqlite},
    store::SchemaPiece{4, append_only_triggers_postgresql, store::Dialect::postgresql},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::audit
