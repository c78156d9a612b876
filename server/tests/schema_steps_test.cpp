// The schema that the domains' pieces assemble is the one the released steps built: a database
// already in use, at any released version, must end with the same tables, indexes, triggers and
// rows as if the released steps had run.
#include "released_schema.hpp"
#include "store/migrations.hpp"
#include "store/sqlite.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace corvana::server::testing {
namespace {

using store::Database;
using store::Statement;

// Everything a database holds, in an order that does not depend on how it was built.
struct Contents {
    int version = 0;
    std::vector<std::string> schema; // "type name on table: sql" of every schema object
    std::vector<std::string> rows;   // "table: quoted values" of every row
};

std::vector<std::string> column_names(Database& db, const std::string& table) {
    Statement columns{db, "SELECT name FROM pragma_table_info(?)"};
    columns.bind(1, table);
    std::vector<std::string> names;
    while (columns.step()) {
        names.push_back(columns.column_text(0));
    }
    return names;
}

Contents contents_of(Database& db) {
    Contents contents;
    contents.version = db.schema_version();
    std::vector<std::string> tables;
    Statement objects{db, "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master"};
    while (objects.step()) {
        contents.schema.push_back(objects.column_text(0) + " " + objects.column_text(1) + " on " +
                                  objects.column_text(2) + ": " + objects.column_text(3));
        if (objects.column_text(0) == "table") {
            tables.push_back(objects.column_text(1));
        }
    }
    for (const auto& table : tables) {
        std::string values = "''";
        for (const auto& column : column_names(db, table)) {
            values += " || ',' || quote(\"" + column + "\")";
        }
        Statement rows{db, "SELECT " + values + " FROM \"" + table + "\""};
        while (rows.step()) {
            contents.rows.push_back(table + ":" + rows.column_text(0));
        }
    }
    std::ranges::sort(contents.schema);
    std::ranges::sort(contents.rows);
    return contents;
}

// Rows that the later released steps act on: a tenant, which step 2 gives the built-in transfer
// rules, and a queued conversation, whose queue time step 3 fills in.
void add_rows_of_version(Database& db, int version) {
    if (version == 1) {
        db.execute("INSERT INTO tenants (id, name, created_at) VALUES (1, '企业', 100)");
    }
    if (version == 2) {
        db.execute("INSERT INTO chat_sessions (id, tenant_id, client_id, status, created_at, updated_at)"
                   " VALUES ('s1', 1, 'c1', 'waiting', 100, 200)");
    }
}

// A database that the released steps brought to `version`, with the rows of each version on the way.
// (The released steps are one piece per version.)
void build_released(Database& db, int version) {
    for (int step = 1; step <= version; ++step) {
        store::migrate(db, released_schema_steps().first(static_cast<std::size_t>(step)));
        add_rows_of_version(db, step);
    }
}

// The domains' pieces of the released versions; later ones are new and checked where they are added.
std::vector<store::SchemaPiece> assembled_released_versions() {
    const auto latest = released_schema_steps().back().version;
    std::vector<store::SchemaPiece> pieces;
    std::ranges::copy_if(store::migrations(), std::back_inserter(pieces),
                         [latest](const store::SchemaPiece& piece) { return piece.version <= latest; });
    return pieces;
}

TEST(SchemaStepsTest, TheDomainsPiecesBuildWhatTheReleasedStepsBuilt) {
    const auto released = released_schema_steps();
    const auto assembled = assembled_released_versions();
    for (int from = 0; from < released.back().version; ++from) {
        SCOPED_TRACE("from version " + std::to_string(from));
        store::SqliteDatabase expected{":memory:"};
        build_released(expected, from);
        store::migrate(expected, released);

        store::SqliteDatabase actual{":memory:"};
        build_released(actual, from);
        store::migrate(actual, assembled);

        const auto want = contents_of(expected);
        const auto got = contents_of(actual);
        EXPECT_EQ(got.version, want.version);
        EXPECT_EQ(got.schema, want.schema);
        EXPECT_EQ(got.rows, want.rows);
    }
}

} // namespace
} // namespace corvana::server::testing
