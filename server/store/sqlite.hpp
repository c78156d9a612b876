// The SQLite backend of the database seam: one connection to a file (or a private in-memory
// database), with foreign keys on. It keeps the statements it prepared, reset, for the next use of
// the same SQL: parsing and planning a statement costs more than running most of them.
#pragma once

#include "store/database.hpp"

#include <filesystem>
#include <memory>

struct sqlite3;

namespace corvana::server::store {

class SqliteDatabase final : public Database {
  public:
    // Opens (creating when missing) the database file; ":memory:" opens a private in-memory one.
    explicit SqliteDatabase(const std::filesystem::path& path);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    SqliteDatabase(SqliteDatabase&&) = delete;
    SqliteDatabase& operator=(SqliteDatabase&&) = delete;

    Dialect dialect() const override { return Dialect::sqlite; }
    void execute(std::string_view sql) override;
    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override;
    int changes() const override;
    void begin(Access access) override;
    void commit() override;
    void rollback() override;
    // PRAGMA user_version.
    int schema_version() override;
    void set_schema_version(int version) override;

    class StatementCache;

  private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
    std::unique_ptr<StatementCache> statements_; // finalized before the connection closes
};

} // namespace corvana::server::store
