/*
 * Runs the shared statement interface over libpq and keeps its behaviour close to SQLite's.
 * Preparing a statement here only rewrites its placeholders; the first step() sends the bound
 * values through run_prepared(), which prepares the text on the server if needed and executes it.
 * The whole result is then held in memory, and later steps move a row index over it. Results pass
 * through checked(), which turns failures into DatabaseError and keeps the change count. A
 * statement refers to its connection and must not outlive it.
 */
#include "store/postgresql.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <libpq-fe.h>
#include <optional>

namespace corvana::server::store {

namespace {

// Type ids of PostgreSQL's built-in types (fixed by its catalogue).
constexpr Oid bool_type = 16;
constexpr Oid bytea_type = 17;
constexpr Oid int8_type = 20;
constexpr Oid float8_type = 701;
// Type 0 asks the server to infer the type. NULLs use it as well as texts, so a NULL fits a column
// of any type.
constexpr Oid inferred_type = 0;

constexpr int text_format = 0;
constexpr int binary_format = 1;

// Class 23 covers integrity violations, such as 23505 for a duplicate key. 40001 is a
// serialisation failure and 40P01 a deadlock; both may pass when the transaction is run again. An
// empty state, as after a lost connection, gives `other`.
DatabaseError::Kind kind_of(std::string_view sqlstate) {
    if (sqlstate.starts_with("23")) {
        return DatabaseError::Kind::constraint;
    }
    if (sqlstate == "40001" || sqlstate == "40P01") {
        return DatabaseError::Kind::retryable;
    }
    return DatabaseError::Kind::other;
}

std::string trimmed(std::string message) {
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())) != 0) {
        message.pop_back();
    }
    return message;
}

class PostgresStatement final : public PreparedStatement {
  public:
    // parameters_ takes its size from sql_, so sql_ has to stay declared before it: members are
    // initialised in order of declaration.
    PostgresStatement(PostgresDatabase& db, std::string_view sql)
        : db_(db), sql_(numbered_placeholders(sql)), parameters_(static_cast<std::size_t>(sql_.parameters)) {}

    void bind_int(int index, std::int64_t value) override {
        set(index, Parameter{std::to_string(value), int8_type});
    }
    void bind_double(int index, double value) override {
        char buffer[32];
        // Writes the shortest text that reads back as the same double, whatever the locale; 32
        // characters are enough for any value.
        auto* const end = std::to_chars(std::begin(buffer), std::end(buffer), value).ptr;
        set(index, Parameter{std::string(buffer, end), float8_type});
    }
    void bind_text(int index, std::string_view value) override {
        // Text parameters travel as C strings, so libpq would cut the value at the NUL without an
        // error.
        if (value.find('\0') != std::string_view::npos) {
            throw DatabaseError("PostgreSQL texts cannot hold a NUL character");
        }
        set(index, Parameter{std::string(value), inferred_type});
    }
    void bind_blob(int index, std::span<const unsigned char> value) override {
        set(index, Parameter{std::string(value.begin(), value.end()), bytea_type, binary_format});
    }
    void bind_null(int index) override { set(index, std::nullopt); }

    bool step() override {
        // The first step after construction or reset() executes the statement; values bound later
        // have no effect until the next reset(). The row index starts at -1, so a result of two
        // rows answers true, true, false, and an empty one false at once.
        if (!result_) {
            execute();
        }
        ++row_;
        return row_ < PQntuples(result_.get());
    }

    void reset() override {
        result_.reset();
        row_ = -1;
        std::ranges::fill(parameters_, std::nullopt);
    }

    bool column_is_null(int index) const override { return PQgetisnull(result_.get(), row_, index) != 0; }
    std::int64_t column_int(int index) const override {
        const std::string_view text = value(index);
        // Booleans arrive as "t" or "f" and are given as 1 or 0, the way SQLite stores them.
        if (PQftype(result_.get(), index) == bool_type) {
            return text == "t" ? 1 : 0;
        }
        std::int64_t number = 0;
        // Text that is no number leaves 0. A NULL has an empty value, so it reads as 0 too;
        // column_is_null() tells them apart.
        std::from_chars(text.data(), text.data() + text.size(), number);
        return number;
    }
    double column_double(int index) const override {
        const std::string_view text = value(index);
        double number = 0;
        std::from_chars(text.data(), text.data() + text.size(), number);
        return number;
    }
    std::string column_text(int index) const override { return std::string(value(index)); }

  private:
    struct Parameter {
        std::string value;
        Oid type = inferred_type;
        int format = text_format;
    };

    void set(int index, std::optional<Parameter> parameter) {
        // Parameters count from 1 and slots from 0. With two parameters, 1 and 2 are accepted
        // while 0 and 3 throw.
        if (index < 1 || static_cast<std::size_t>(index) > parameters_.size()) {
            throw DatabaseError("bind: parameter " + std::to_string(index) + " is out of range");
        }
        parameters_[static_cast<std::size_t>(index - 1)] = std::move(parameter);
    }

    void execute() {
        std::vector<unsigned> types;
        // These pointers lead into parameters_, which must not change before run_prepared()
        // returns. A null pointer is how libpq is told of a NULL.
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const auto& parameter : parameters_) {
            // An unbound parameter is NULL, as in SQLite.
            types.push_back(parameter ? parameter->type : inferred_type);
            values.push_back(parameter ? parameter->value.c_str() : nullptr);
            lengths.push_back(parameter ? static_cast<int>(parameter->value.size()) : 0);
            formats.push_back(parameter ? parameter->format : text_format);
        }
        // If this throws, result_ stays empty and the next step() tries to execute again.
        result_ = db_.run_prepared(sql_, types, values, lengths, formats);
        row_ = -1;
    }

    // The view points into result_, so it is valid only until reset() or destruction; the column
    // readers copy or parse it at once.
    std::string_view value(int index) const {
        return {PQgetvalue(result_.get(), row_, index),
                static_cast<std::size_t>(PQgetlength(result_.get(), row_, index))};
    }

    PostgresDatabase& db_;
    NumberedSql sql_;
    std::vector<std::optional<Parameter>> parameters_;
    Result result_;
    int row_ = -1;
};

} // namespace

NumberedSql numbered_placeholders(std::string_view sql) {
    NumberedSql numbered;
    numbered.sql.reserve(sql.size() + 8);
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote needs no case of its own: 'it''s' is copied as two literals in a
            // row. An unclosed quote takes the rest of the text with it.
            const auto close = sql.find(c, i + 1);
            const auto end = close == std::string_view::npos ? sql.size() : close + 1;
            numbered.sql.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // On a last line without a newline find() gives npos, which min() turns into the end
            // of the text.
            const auto end = std::min(sql.find('\n', i), sql.size());
            numbered.sql.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '?') {
            std::size_t digits = i + 1;
            while (digits < sql.size() && std::isdigit(static_cast<unsigned char>(sql[digits])) != 0) {
                ++digits;
            }
            // For "a = ? AND b = ?5 AND c = ?" the numbers are $1, $5 and $6, and `parameters`
            // ends at 6, which also makes room for the unused ones between.
            int number = numbered.parameters + 1;
            if (digits > i + 1) {
                std::from_chars(sql.data() + i + 1, sql.data() + digits, number);
            }
            numbered.parameters = std::max(numbered.parameters, number);
            numbered.sql += '$' + std::to_string(number);
            i = digits;
        } else {
            numbered.sql += c;
            ++i;
        }
    }
    return numbered;
}

void ResultCloser::operator()(pg_result* result) const {
    PQclear(result);
}

void PostgresDatabase::Closer::operator()(pg_conn* connection) const {
    PQfinish(connection);
}

PostgresDatabase::PostgresDatabase(std::string_view url)
    : connection_(PQconnectdb(std::string(url).c_str())) {
    // A failed attempt still yields a connection object that holds the error text; null means that
    // memory ran out. The member already owns the object, so throwing closes it.
    if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK) {
        throw DatabaseError("cannot connect to PostgreSQL: " +
                            trimmed(connection_ ? PQerrorMessage(connection_.get()) : "out of memory"));
    }
    // Notices ("relation already exists, skipping") are not failures; the server's log has no use for them.
    PQsetNoticeProcessor(
        connection_.get(), [](void*, const char*) {}, nullptr);
    execute("SET client_encoding = 'UTF8'");
}

Result PostgresDatabase::checked(Result result, std::string_view what) {
    // libpq may return no result at all, for example when the connection is lost. That counts as a
    // failure, and the message then comes from the connection.
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        // As SQLite counts them: only INSERT, UPDATE and DELETE set the count.
        const std::string_view command = PQcmdStatus(result.get());
        if (command.starts_with("INSERT") || command.starts_with("UPDATE") || command.starts_with("DELETE")) {
            const std::string_view tuples = PQcmdTuples(result.get());
            // "UPDATE 3" gives the text "3" here. The count is cleared first because from_chars
            // leaves it untouched when there is no number.
            changes_ = 0;
            std::from_chars(tuples.data(), tuples.data() + tuples.size(), changes_);
        }
        return result;
    }
    const char* sqlstate = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const std::string message =
        trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_.get()));
    throw DatabaseError(std::string(what) + ": " + message,
                        kind_of(sqlstate != nullptr ? std::string_view(sqlstate) : std::string_view()));
}

void PostgresDatabase::execute(std::string_view sql) {
    // PQexec accepts several statements separated by semicolons and stops at the first that fails.
    checked(Result(PQexec(connection_.get(), std::string(sql).c_str())), "execute");
}

std::unique_ptr<PreparedStatement> PostgresDatabase::prepare(std::string_view sql) {
    return std::make_unique<PostgresStatement>(*this, sql);
}

Result PostgresDatabase::run_prepared(const NumberedSql& sql, const std::vector<unsigned>& types,
                                      const std::vector<const char*>& values, const std::vector<int>& lengths,
                                      const std::vector<int>& formats) {
    // Parameter types are fixed when a statement is prepared, so the same text bound once with an
    // integer (20) and once with NULL (0) needs two entries. The NUL before each type keeps the
    // parts of the key distinct.
    std::string key = sql.sql;
    for (const auto type : types) {
        key += '\0' + std::to_string(type);
    }
    auto known = prepared_.find(key);
    if (known == prepared_.end()) {
        // Entries are never removed, so the size gives a fresh name: s1, s2 and so on. A failed
        // prepare throws before the entry is stored.
        const auto name = "s" + std::to_string(prepared_.size() + 1);
        checked(
            Result(PQprepare(connection_.get(), name.c_str(), sql.sql.c_str(), sql.parameters, types.data())),
            "prepare");
        known = prepared_.emplace(std::move(key), name).first;
    }
    return checked(Result(PQexecPrepared(connection_.get(), known->second.c_str(), sql.parameters,
                                         values.data(), lengths.data(), formats.data(), text_format)),
                   "step");
}

void PostgresDatabase::begin(Access access) {
    // A serialisable transaction can be refused at any statement or at COMMIT. The error is then
    // retryable, and the whole transaction has to be run again, not just the last statement.
    execute(access == Access::write ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                                    : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void PostgresDatabase::commit() {
    const auto result = checked(Result(PQexec(connection_.get(), "COMMIT")), "commit");
    // COMMIT of a transaction that an earlier error aborted answers ROLLBACK instead of failing.
    if (std::string_view(PQcmdStatus(result.get())) == "ROLLBACK") {
        // Throwing keeps the caller from taking lost writes for saved ones. The ROLLBACK that
        // ~Transaction then sends finds no transaction open, which the server answers with a
        // warning and not an error.
        throw DatabaseError("commit: the transaction had failed and was rolled back");
    }
}

void PostgresDatabase::rollback() {
    execute("ROLLBACK");
}

bool PostgresDatabase::usable() const {
    // Reads the state libpq last saw and sends nothing, so a dropped connection shows only after a
    // call has failed on it.
    return PQstatus(connection_.get()) == CONNECTION_OK;
}

int PostgresDatabase::schema_version() {
    auto exists =
        checked(Result(PQexec(connection_.get(), "SELECT to_regclass('schema_version') IS NOT NULL")),
                "schema version");
    // to_regclass gives NULL for a missing table, where selecting from it would raise an error and
    // abort an open transaction.
    if (std::string_view(PQgetvalue(exists.get(), 0, 0)) != "t") {
        return 0;
    }
    auto version =
        checked(Result(PQexec(connection_.get(), "SELECT version FROM schema_version")), "schema version");
    return PQntuples(version.get()) == 0 ? 0 : std::atoi(PQgetvalue(version.get(), 0, 0));
}

void PostgresDatabase::set_schema_version(int version) {
    // Deleting before inserting keeps the table at one row. Sent as one string, the three
    // statements take effect together even when no transaction is open.
    execute("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL);"
            "DELETE FROM schema_version;"
            "INSERT INTO schema_version (version) VALUES (" +
            std::to_string(version) + ")");
}

} // namespace corvana::server::store
