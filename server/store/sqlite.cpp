/*
 * Runs SQL over one SQLite connection and turns SQLite's result codes into DatabaseError.
 * prepare() hands out an object that takes a compiled statement from the connection's cache, or
 * compiles one on a miss, and gives it back when it is destroyed. That object holds the raw
 * connection and a reference to the cache, so it must go before its SqliteDatabase does. Neither
 * the cache nor the connection locks, so one thread at a time may use a database and its
 * statements.
 */
#include "store/sqlite.hpp"

#include <climits>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvana::server::store {

namespace {

// The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067 = 8 * 256
// + 19, and 2067 & 0xff gives 19, SQLITE_CONSTRAINT.
DatabaseError::Kind kind_of(int code) {
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
        return DatabaseError::Kind::constraint;
    case SQLITE_BUSY:
        return DatabaseError::Kind::retryable;
    default:
        return DatabaseError::Kind::other;
    }
}

// The connection holds the message and code of its latest call, so nothing else may run on it
// between the failure and this. Without a connection only `rc` is left to explain the error.
[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DatabaseError(message, kind_of(db != nullptr ? sqlite3_extended_errcode(db) : rc));
}

// SQLite takes lengths as int and reads a negative one as "up to the terminator", so a size of
// 2147483648 must throw rather than wrap round.
int checked_size(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw DatabaseError("value too large to bind");
    }
    return static_cast<int>(size);
}

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, Finalizer>;

// The length goes along, so `sql` needs no terminator. Only the first statement in the text is
// compiled; use execute() for several.
StatementHandle prepared(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), checked_size(sql.size()), &raw, nullptr);
    StatementHandle statement{raw};
    if (rc != SQLITE_OK) {
        fail(db, rc, "prepare");
    }
    return statement;
}

} // namespace

// Reset statements by their SQL. A statement in use is out of the cache, so the same SQL used twice
// at once has two. Bounded, for SQL that is put together with varying parts.
class SqliteDatabase::StatementCache {
  public:
    StatementHandle take(std::string_view sql) {
        const auto found = idle_.find(std::string(sql));
        // An entry can be there with an empty list, once its last idle statement has been taken.
        if (found == idle_.end() || found->second.empty()) {
            return nullptr;
        }
        auto statement = std::move(found->second.back());
        found->second.pop_back();
        --count_;
        return statement;
    }

    // Never throws: the statement is finalized instead when it cannot be kept.
    void give_back(std::string sql, StatementHandle statement) noexcept {
        // `count_` covers the idle statements of all SQL texts together. At 512 a further one is
        // finalized and those already kept stay: nothing is evicted.
        if (!statement || count_ >= capacity) {
            return;
        }
        // A statement left in the middle of its rows would hold its read open until the reset.
        // Bindings outlive a reset, so they are cleared separately, or the next user would inherit
        // old values.
        sqlite3_reset(statement.get());
        sqlite3_clear_bindings(statement.get());
        try {
            idle_[std::move(sql)].push_back(std::move(statement));
            // Counted only after the insertion, so a failed allocation leaves the count right.
            ++count_;
        } catch (const std::bad_alloc&) {
            // finalized as `statement` goes
        }
    }

  private:
    static constexpr std::size_t capacity = 512;
    std::unordered_map<std::string, std::vector<StatementHandle>> idle_;
    std::size_t count_ = 0;
};

namespace {

class SqliteStatement final : public PreparedStatement {
  public:
    // The SQL is copied because the destructor needs it as the cache key, when the caller's view
    // may be gone. If compiling throws, the destructor does not run and nothing enters the cache.
    SqliteStatement(sqlite3* db, SqliteDatabase::StatementCache& cache, std::string_view sql)
        : db_(db), cache_(cache), sql_(sql), statement_(cache.take(sql)) {
        if (!statement_) {
            statement_ = prepared(db, sql);
        }
    }
    ~SqliteStatement() override { cache_.give_back(std::move(sql_), std::move(statement_)); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    // Parameters are numbered from 1, columns from 0. Binding to a statement that has been stepped
    // and not reset fails.
    void bind_int(int index, std::int64_t value) override {
        check_bind(sqlite3_bind_int64(statement_.get(), index, value));
    }
    void bind_double(int index, double value) override {
        check_bind(sqlite3_bind_double(statement_.get(), index, value));
    }
    void bind_text(int index, std::string_view value) override {
        // SQLite binds a null pointer as NULL; an empty view is an empty text wherever it points.
        const char* text = value.data() != nullptr ? value.data() : "";
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer
        // need not live until step().
        check_bind(
            sqlite3_bind_text(statement_.get(), index, text, checked_size(value.size()), SQLITE_TRANSIENT));
    }
    void bind_blob(int index, std::span<const unsigned char> value) override {
        check_bind(sqlite3_bind_blob(statement_.get(), index, value.data(), checked_size(value.size()),
                                     SQLITE_TRANSIENT));
    }
    void bind_null(int index) override { check_bind(sqlite3_bind_null(statement_.get(), index)); }

    bool step() override {
        const int rc = sqlite3_step(statement_.get());
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        fail(db_, rc, "step");
    }

    // Makes the statement ready to run again with no values kept: a parameter not bound anew is
    // NULL.
    void reset() override {
        sqlite3_reset(statement_.get());
        sqlite3_clear_bindings(statement_.get());
    }

    // Ask this before reading the column: after a column_* call has converted the value, its
    // reported type is undefined.
    bool column_is_null(int index) const override {
        return sqlite3_column_type(statement_.get(), index) == SQLITE_NULL;
    }
    std::int64_t column_int(int index) const override {
        return sqlite3_column_int64(statement_.get(), index);
    }
    double column_double(int index) const override { return sqlite3_column_double(statement_.get(), index); }
    std::string column_text(int index) const override {
        const auto* text = sqlite3_column_text(statement_.get(), index);
        // Must follow sqlite3_column_text, which may convert the value: the size is then that of
        // the UTF-8 text. Using it keeps zero bytes inside the text.
        const int size = sqlite3_column_bytes(statement_.get(), index);
        return text != nullptr
                   ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                   : std::string();
    }

  private:
    void check_bind(int rc) {
        if (rc != SQLITE_OK) {
            fail(db_, rc, "bind");
        }
    }

    sqlite3* db_;
    SqliteDatabase::StatementCache& cache_;
    std::string sql_;
    StatementHandle statement_;
};

// Before SQLite's first use: no count of its memory, which every allocation would otherwise update
// under one lock shared by all connections (the workers' connections then wait on each other).
void configure_sqlite_once() {
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

// If statements are still open, sqlite3_close_v2 puts off the close until the last is finalized,
// instead of refusing it.
void SqliteDatabase::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path)
    : statements_(std::make_unique<StatementCache>()) {
    // Has to precede the open, which initializes SQLite: after that sqlite3_config is refused.
    configure_sqlite_once();
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw); // closed even when opening failed
    if (rc != SQLITE_OK) {
        fail(raw, rc, "cannot open " + path.string());
    }
    sqlite3_extended_result_codes(raw, 1);
}

// Defined here because deleting a StatementCache needs its complete type, which the header only
// declares.
SqliteDatabase::~SqliteDatabase() = default;

// Runs each statement in the text in turn and stops at the first that fails; outside a transaction
// the earlier ones stay applied. Rows are discarded.
void SqliteDatabase::execute(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error != nullptr ? error : sqlite3_errstr(rc);
        // `message` already has its own copy of the text, which SQLite allocated and the caller
        // must free.
        sqlite3_free(error);
        throw DatabaseError(message, kind_of(sqlite3_extended_errcode(db_.get())));
    }
}

std::unique_ptr<PreparedStatement> SqliteDatabase::prepare(std::string_view sql) {
    return std::make_unique<SqliteStatement>(db_.get(), *statements_, sql);
}

// Counts the rows of the latest INSERT, UPDATE or DELETE on this connection, so read it before
// running another.
int SqliteDatabase::changes() const {
    return sqlite3_changes(db_.get());
}

void SqliteDatabase::begin(Access access) {
    // A writer takes the write lock at once, so that it never fails half-way for lack of it.
    execute(access == Access::write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

// When COMMIT fails as busy, the transaction stays open and can still be rolled back.
void SqliteDatabase::commit() {
    execute("COMMIT");
}

void SqliteDatabase::rollback() {
    execute("ROLLBACK");
}

int SqliteDatabase::schema_version() {
    auto pragma = prepare("PRAGMA user_version");
    pragma->step();
    return static_cast<int>(pragma->column_int(0));
}

// The version is part of the database file, so inside a transaction a rollback restores the old
// one.
void SqliteDatabase::set_schema_version(int version) {
    // PRAGMA takes no bound parameters; the value is an integer we format ourselves.
    execute("PRAGMA user_version = " + std::to_string(version));
}

} // namespace corvana::server::store
