// The schema, as numbered steps built from the domains' pieces. Each domain keeps the SQL of its own
// tables in <domain>/schema.cpp as pieces, each tagged with the step it belongs to; the step is
// every domain's piece of that version, in the fixed order of domains that migrations() lists
// (a domain's tables come after those they refer to).
//
// A piece is written once, in SQLite's DDL; on PostgreSQL its types are translated (see
// postgresql_ddl). What has no translation (triggers) comes as a pair of pieces, one for each
// dialect.
//
// A database records the last step applied to it (SQLite: PRAGMA user_version; PostgreSQL: the
// table schema_version); at start the steps after that one run in order, each in its own
// transaction. Released pieces are never edited: a change to the schema is a new piece with a new
// version.
#pragma once

#include "store/database.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvana::server::store {

// A domain's part of one numbered step.
struct SchemaPiece {
    int version; // 1, 2, 3 ...
    std::string_view sql;
    // Only for this dialect, written in its own SQL; otherwise portable.
    std::optional<Dialect> only = std::nullopt;
};

// Every domain's pieces, by version.
std::span<const SchemaPiece> migrations();

// SQLite triggers that run `statement` after every insert, update and delete of each of `tables`,
// named <table>_<name>_added, _changed and _removed. In `statement`, ROW names the row inserted,
// the row as updated, or the row deleted.
std::string sqlite_triggers_on_every_change(std::span<const std::string_view> tables, std::string_view name,
                                            std::string_view statement);

// Portable DDL as PostgreSQL reads it: INTEGER PRIMARY KEY becomes an identity column, INTEGER
// BIGINT, REAL DOUBLE PRECISION, BLOB BYTEA, and WITHOUT ROWID goes.
std::string postgresql_ddl(std::string_view sql);

// Brings the schema up to date: the pieces (ordered by version) of each version after the
// database's run together in one transaction. Throws when the database was written by a newer
// server (a version this one does not know), rather than run against a schema it does not
// understand. On PostgreSQL, runs under an advisory lock, so that of several nodes starting at once
// one migrates and the others find the work done.
void migrate(Database& db, std::span<const SchemaPiece> pieces = migrations());

} // namespace corvana::server::store
