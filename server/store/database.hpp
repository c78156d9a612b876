// The database seam: one connection of either backend (SQLite embedded, PostgreSQL for several
// nodes over one database), prepared statements with bound parameters, and transactions that roll
// back unless committed. Domains write their SQL once, with `?` / `?N` placeholders; the few spots
// that SQL cannot say portably ask db.dialect() for their piece.
//
//     Statement select{db, "SELECT id, name FROM tenants WHERE id = ?"};
//     select.bind(1, tenant_id);
//     while (select.step()) { use(select.column_int(0), select.column_text(1)); }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvana::server::store {

enum class Dialect { sqlite, postgresql };

// A failed database call, whichever backend made it.
class DatabaseError : public std::runtime_error {
  public:
    enum class Kind {
        other,
        constraint, // a UNIQUE, PRIMARY KEY, FOREIGN KEY or CHECK constraint refused the write
        retryable,  // the transaction lost to a concurrent one; running it again may succeed
    };
    explicit DatabaseError(const std::string& message, Kind kind = Kind::other)
        : std::runtime_error(message), kind_(kind) {}
    bool is_constraint() const { return kind_ == Kind::constraint; }
    bool is_retryable() const { return kind_ == Kind::retryable; }

  private:
    Kind kind_;
};

// What a transaction may do: reads see one snapshot; writes are serialisable.
enum class Access { read, write };

// One prepared statement of a backend, driven by Statement.
class PreparedStatement {
  public:
    virtual ~PreparedStatement() = default;
    virtual void bind_int(int index, std::int64_t value) = 0;
    virtual void bind_double(int index, double value) = 0;
    virtual void bind_text(int index, std::string_view value) = 0;
    virtual void bind_blob(int index, std::span<const unsigned char> value) = 0;
    virtual void bind_null(int index) = 0;
    virtual bool step() = 0;
    virtual void reset() = 0;
    virtual bool column_is_null(int index) const = 0;
    virtual std::int64_t column_int(int index) const = 0;
    virtual double column_double(int index) const = 0;
    virtual std::string column_text(int index) const = 0;
};

// One connection. Not shared between threads: the Store hands each one to one caller at a time.
class Database {
  public:
    virtual ~Database() = default;
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    virtual Dialect dialect() const = 0;

    // Runs one or more statements without parameters (schema changes, settings).
    virtual void execute(std::string_view sql) = 0;
    virtual std::unique_ptr<PreparedStatement> prepare(std::string_view sql) = 0;

    // Rows changed by the last INSERT, UPDATE or DELETE.
    virtual int changes() const = 0;

    virtual void begin(Access access) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // False once the connection is lost for good; the Store then opens another one.
    virtual bool usable() const { return true; }

    // The last schema step applied to this database (see store/migrations.hpp).
    virtual int schema_version() = 0;
    virtual void set_schema_version(int version) = 0;
};

// Opens a connection by URL: "sqlite:PATH" (":memory:" for a private in-memory database) or a
// PostgreSQL URI ("postgresql://..." / "postgres://...", passed to libpq as it is).
std::unique_ptr<Database> open_database(std::string_view url);
// The dialect a URL names; none for anything else (including "sqlite:" without a path).
std::optional<Dialect> dialect_of(std::string_view url);

class Statement {
  public:
    Statement(Database& db, std::string_view sql) : statement_(db.prepare(sql)) {}

    // Parameters are numbered from 1. Texts and blobs are copied.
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
    bool step() { return statement_->step(); }
    // Runs a statement that returns no rows.
    void run();
    // Runs an INSERT ... RETURNING id and gives the id.
    std::int64_t returned_id();
    // Ready to run again with new bindings.
    void reset() { statement_->reset(); }

    bool column_is_null(int index) const { return statement_->column_is_null(index); }
    std::int64_t column_int(int index) const { return statement_->column_int(index); }
    double column_double(int index) const { return statement_->column_double(index); }
    std::string column_text(int index) const { return statement_->column_text(index); }
    std::optional<std::int64_t> column_optional_int(int index) const;
    std::optional<std::string> column_optional_text(int index) const;

  private:
    std::unique_ptr<PreparedStatement> statement_;
};

// Begins on construction; rolls back on destruction unless commit() was called.
class Transaction {
  public:
    explicit Transaction(Database& db, Access access = Access::write);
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

// The SQL of a subquery listing the texts of a JSON array bound as the parameter `parameter`
// ("?3"): `x IN (<this>)`.
std::string json_texts(const Database& db, std::string_view parameter);

} // namespace corvana::server::store
