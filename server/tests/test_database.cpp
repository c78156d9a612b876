/*
 * Picks the database for one test object from an environment variable. Without it, the constructor
 * only builds an SQLite URL; with it, it creates a new schema, appends a search path to the URL so
 * that connections land there, and the destructor drops the schema.
 */
#include "test_database.hpp"

#include "auth/random.hpp"
#include "store/postgresql.hpp"
#include "store/store.hpp"

#include <cstdlib>

namespace corvana::server::testing {

namespace {

std::optional<std::string> server_url() {
    const char* url =
        std::getenv("CORVANA_TEST_DATABASE"); // NOLINT(concurrency-mt-unsafe): never set by tests
    return url != nullptr && *url != '\0' ? std::optional<std::string>(url) : std::nullopt;
}

} // namespace

bool TestDatabase::on_postgresql() {
    return server_url().has_value();
}

TestDatabase::TestDatabase(const std::optional<std::filesystem::path>& sqlite_file) {
    const auto server = server_url();
    if (!server) {
        url_ = store::sqlite_url(sqlite_file.value_or(":memory:"));
        return;
    }
    // The random part keeps tests that share one server apart; being a plain lower-case prefix and
    // hex, the name needs no quoting in the SQL.
    schema_ = "test_" + auth::random_hex(8);
    store::PostgresDatabase{*server}.execute("CREATE SCHEMA " + schema_);
    // The option starts the query string with ? or joins an existing one with &. Its own equals
    // sign is written %3D, so that it stays part of the value.
    url_ =
        *server + (server->find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
}

TestDatabase::~TestDatabase() {
    // The name stays empty on SQLite, so there is nothing to drop. On PostgreSQL a DatabaseError
    // is caught here, because an exception leaving a destructor ends the program.
    if (!schema_.empty()) {
        try {
            store::PostgresDatabase{*server_url()}.execute("DROP SCHEMA " + schema_ + " CASCADE");
        } catch (const store::DatabaseError&) {
            // A schema left behind goes with the throw-away cluster.
        }
    }
}

} // namespace corvana::server::testing
