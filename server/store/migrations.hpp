// The schema, as numbered steps built from the domains' pieces. Each domain keeps the SQL of its own
// tables in <domain>/schema.cpp as pieces, each tagged with the step it belongs to; the step is
// every domain's piece of that version, in the fixed order of domains that migrations() lists
// (a domain's tables come after those they refer to).
//
// A database file records in PRAGMA user_version the last step applied to it; at start the steps
// after that one run in order, each in its own transaction. Released pieces are never edited: a
// change to the schema is a new piece with a new version.
#pragma once

#include "store/sqlite.hpp"

#include <span>
#include <string_view>

namespace corvana::server::store {

// A domain's part of one numbered step.
struct SchemaPiece {
    int version; // 1, 2, 3 ...
    std::string_view sql;
};

// Every domain's pieces, by version.
std::span<const SchemaPiece> migrations();

// Brings the schema up to date: the pieces (ordered by version) of each version after the file's
// run together in one transaction. Throws when the file was written by a newer server (a version
// this one does not know), rather than run against a schema it does not understand.
void migrate(Database& db, std::span<const SchemaPiece> pieces = migrations());

} // namespace corvana::server::store
