// The SQLite backend of the database seam: one connection to a file (or a private in-memory
// database), with foreign keys on.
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

  private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

} // namespace corvana::server::store
