// A thin RAII layer over SQLite: one connection, prepared statements with bound parameters, and
// transactions that roll back unless committed.
//
//     Statement select{db, "SELECT id, name FROM tenants WHERE id = ?"};
//     select.bind(1, tenant_id);
//     while (select.step()) { use(select.column_int(0), select.column_text(1)); }
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace corvana::server::store {

// A failed SQLite call; code() is SQLite's extended result code.
class SqliteError : public std::runtime_error {
  public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    // A UNIQUE, PRIMARY KEY, FOREIGN KEY or CHECK constraint refused the write.
    bool is_constraint() const;

  private:
    int code_;
};

class Database {
  public:
    // Opens (creating when missing) the database file; ":memory:" opens a private in-memory one.
    explicit Database(const std::filesystem::path& path);

    sqlite3* handle() const { return db_.get(); }

    // Runs one or more statements without parameters (schema changes, pragmas).
    void execute(std::string_view sql);

    std::int64_t last_insert_id() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

    // PRAGMA user_version: the schema version this file has been migrated to.
    int user_version();
    void set_user_version(int version);

  private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

class Statement {
  public:
    Statement(Database& db, std::string_view sql);

    // Parameters are numbered from 1. Texts and blobs are copied by SQLite.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, std::span<const unsigned char> value);
    Statement& bind_null(int index);
    template <class T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }

    // Advances to the next row: true while there is one, false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Ready to run again with new bindings.
    void reset();

    bool column_is_null(int index) const;
    std::int64_t column_int(int index) const;
    double column_double(int index) const;
    std::string column_text(int index) const;
    std::optional<std::int64_t> column_optional_int(int index) const;
    std::optional<std::string> column_optional_text(int index) const;

  private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    void check_bind(int rc);

    Database& db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() was called.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction(Transaction&&) = delete;
    Transaction& operator=(Transaction&&) = delete;

    void commit();

  private:
    Database& db_;
    bool open_ = true;
};

} // namespace corvana::server::store
