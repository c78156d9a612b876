// The schema, as a numbered list of steps. A database file records in PRAGMA user_version the last
// step applied to it; at start the steps after that one run in order, each in its own transaction.
// Steps are never edited once released: a change to the schema is a new step at the end.
#pragma once

#include "store/sqlite.hpp"

#include <span>
#include <string_view>

namespace corvana::server::store {

struct Migration {
    int version; // 1, 2, 3 ... in order
    std::string_view sql;
};

std::span<const Migration> migrations();

// Brings the schema up to date. Throws when the file was written by a newer server (a version this
// one does not know), rather than run against a schema it does not understand.
void migrate(Database& db, std::span<const Migration> steps = migrations());

} // namespace corvana::server::store
