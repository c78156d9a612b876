#include "store/sqlite.hpp"

#include <climits>
#include <sqlite3.h>

namespace corvana::server::store {

namespace {

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw SqliteError(db != nullptr ? sqlite3_extended_errcode(db) : rc, message);
}

int checked_size(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw SqliteError(SQLITE_TOOBIG, "value too large to bind");
    }
    return static_cast<int>(size);
}

} // namespace

bool SqliteError::is_constraint() const {
    return (code_ & 0xff) == SQLITE_CONSTRAINT;
}

void Database::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Database::Database(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw); // closed even when opening failed
    if (rc != SQLITE_OK) {
        fail(raw, rc, "cannot open " + path.string());
    }
    sqlite3_extended_result_codes(raw, 1);
}

void Database::execute(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(handle(), text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error != nullptr ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteError(sqlite3_extended_errcode(handle()), message);
    }
}

std::int64_t Database::last_insert_id() const {
    return sqlite3_last_insert_rowid(handle());
}

int Database::changes() const {
    return sqlite3_changes(handle());
}

int Database::user_version() {
    Statement pragma{*this, "PRAGMA user_version"};
    pragma.step();
    return static_cast<int>(pragma.column_int(0));
}

void Database::set_user_version(int version) {
    // PRAGMA takes no bound parameters; the value is an integer we format ourselves.
    execute("PRAGMA user_version = " + std::to_string(version));
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Statement::Statement(Database& db, std::string_view sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), checked_size(sql.size()), &raw, nullptr);
    statement_.reset(raw);
    if (rc != SQLITE_OK) {
        fail(db.handle(), rc, "prepare");
    }
}

void Statement::check_bind(int rc) {
    if (rc != SQLITE_OK) {
        fail(db_.handle(), rc, "bind");
    }
}

Statement& Statement::bind(int index, std::int64_t value) {
    check_bind(sqlite3_bind_int64(statement_.get(), index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check_bind(sqlite3_bind_double(statement_.get(), index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    check_bind(sqlite3_bind_text(statement_.get(), index, value.data(), checked_size(value.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::span<const unsigned char> value) {
    check_bind(sqlite3_bind_blob(statement_.get(), index, value.data(), checked_size(value.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind_null(int index) {
    check_bind(sqlite3_bind_null(statement_.get(), index));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(db_.handle(), rc, "step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

bool Statement::column_is_null(int index) const {
    return sqlite3_column_type(statement_.get(), index) == SQLITE_NULL;
}

std::int64_t Statement::column_int(int index) const {
    return sqlite3_column_int64(statement_.get(), index);
}

double Statement::column_double(int index) const {
    return sqlite3_column_double(statement_.get(), index);
}

std::string Statement::column_text(int index) const {
    const auto* text = sqlite3_column_text(statement_.get(), index);
    const int size = sqlite3_column_bytes(statement_.get(), index);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                           : std::string();
}

std::optional<std::int64_t> Statement::column_optional_int(int index) const {
    return column_is_null(index) ? std::nullopt : std::optional(column_int(index));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
    return column_is_null(index) ? std::nullopt : std::optional(column_text(index));
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.execute("ROLLBACK");
        } catch (const SqliteError&) {
            // SQLite has already rolled back (for example after a failed COMMIT); nothing is left open.
        }
    }
}

void Transaction::commit() {
    db_.execute("COMMIT");
    open_ = false;
}

} // namespace corvana::server::store
