/*
 * Picks a backend from a URL and supplies the parts of statements and transactions that both
 * backends share. A Statement forwards its binds and steps to the PreparedStatement its connection
 * made, and builds run(), returned_id() and the optional columns on top of those calls. A
 * Transaction keeps a reference to its connection, so the connection must outlive it.
 */
#include "store/database.hpp"

#include "store/postgresql.hpp"
#include "store/sqlite.hpp"

namespace corvana::server::store {

namespace {

constexpr std::string_view sqlite_scheme = "sqlite:";

} // namespace

std::optional<Dialect> dialect_of(std::string_view url) {
    // The size test refuses a bare "sqlite:", which names no file; "sqlite:a.db" passes with 11
    // characters against 7.
    if (url.starts_with(sqlite_scheme) && url.size() > sqlite_scheme.size()) {
        return Dialect::sqlite;
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        return Dialect::postgresql;
    }
    return std::nullopt;
}

std::unique_ptr<Database> open_database(std::string_view url) {
    const auto dialect = dialect_of(url);
    if (!dialect) {
        throw DatabaseError("unknown database URL (expected sqlite:PATH or postgresql://...): " +
                            std::string(url));
    }
    if (*dialect == Dialect::sqlite) {
        return std::make_unique<SqliteDatabase>(std::filesystem::path(url.substr(sqlite_scheme.size())));
    }
    return std::make_unique<PostgresDatabase>(url);
}

Statement& Statement::bind(int index, std::int64_t value) {
    statement_->bind_int(index, value);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    statement_->bind_double(index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    statement_->bind_text(index, value);
    return *this;
}

Statement& Statement::bind(int index, std::span<const unsigned char> value) {
    statement_->bind_blob(index, value);
    return *this;
}

Statement& Statement::bind_null(int index) {
    statement_->bind_null(index);
    return *this;
}

void Statement::run() {
    while (step()) {
    }
}

std::int64_t Statement::returned_id() {
    if (!step()) {
        throw DatabaseError("the statement returned no id");
    }
    // The id is read before run(), because stepping on leaves the row. Running to the end lets
    // SQLite finish the statement instead of holding it open.
    const auto id = column_int(0);
    run();
    return id;
}

std::optional<std::int64_t> Statement::column_optional_int(int index) const {
    return column_is_null(index) ? std::nullopt : std::optional(column_int(index));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
    return column_is_null(index) ? std::nullopt : std::optional(column_text(index));
}

Transaction::Transaction(Database& db, Access access) : db_(db) {
    db_.begin(access);
}

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.rollback();
        } catch (const DatabaseError&) {
            // The backend has already rolled back (for example after a failed COMMIT); nothing is left open.
        }
    }
}

void Transaction::commit() {
    db_.commit();
    // Reached only when the backend's commit did not throw. After a failed one open_ stays true,
    // and the destructor rolls back.
    open_ = false;
}

std::string json_texts(const Database& db, std::string_view parameter) {
    if (db.dialect() == Dialect::postgresql) {
        // `parameter` is pasted in as SQL text, so it must be a placeholder and not a value. The
        // cast also gives the untyped text parameter its type.
        return "SELECT json_array_elements_text(CAST(" + std::string(parameter) + " AS json))";
    }
    return "SELECT value FROM json_each(" + std::string(parameter) + ")";
}

} // namespace corvana::server::store
