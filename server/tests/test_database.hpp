// The database a test runs against. By default SQLite: the given file, or a private in-memory
// database. When CORVANA_TEST_DATABASE holds a PostgreSQL URL, every TestDatabase is a fresh, empty
// schema of that database (reached through the connection's search_path), dropped when the object
// goes; the whole suite then runs on PostgreSQL.
//
//     TestDatabase database{dir / "corvana.db"};
//     store::Store store{database.url()};
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvana::server::testing {

class TestDatabase {
  public:
    // `sqlite_file`: where an SQLite database lives; none: in memory.
    explicit TestDatabase(const std::optional<std::filesystem::path>& sqlite_file = std::nullopt);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& url() const { return url_; }

    // Whether the suite runs on PostgreSQL; tests of SQLite's own file format skip then.
    static bool on_postgresql();

  private:
    std::string url_;
    std::string schema_; // PostgreSQL only
};

} // namespace corvana::server::testing
