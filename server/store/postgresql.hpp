// The PostgreSQL backend of the database seam, over libpq. SQL arrives with SQLite's `?` / `?N`
// placeholders and is rewritten to `$N`; each distinct statement is prepared once per connection.
// Parameters go typed where the type matters (int8, float8, bytea) and texts untyped, so that the
// server infers them from where they are used.
#pragma once

#include "store/database.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace corvana::server::store {

struct NumberedSql {
    std::string sql;    // with $1, $2 ...
    int parameters = 0; // the highest number used
};

// Rewrites `?` and `?N` to `$N` as SQLite numbers them (a bare `?` is one more than the highest number
// so far), leaving quoted literals, quoted names and comments alone.
NumberedSql numbered_placeholders(std::string_view sql);

struct ResultCloser {
    void operator()(pg_result* result) const;
};
using Result = std::unique_ptr<pg_result, ResultCloser>;

class PostgresDatabase final : public Database {
  public:
    // `url`: a libpq connection URI or string.
    explicit PostgresDatabase(std::string_view url);

    Dialect dialect() const override { return Dialect::postgresql; }
    void execute(std::string_view sql) override;
    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override;
    int changes() const override { return changes_; }
    void begin(Access access) override;
    void commit() override;
    void rollback() override;
    bool usable() const override;
    // Kept in the one-row table schema_version.
    int schema_version() override;
    void set_schema_version(int version) override;

    // Runs a statement prepared under a name chosen from its text and parameter types.
    Result run_prepared(const NumberedSql& sql, const std::vector<unsigned>& types,
                        const std::vector<const char*>& values, const std::vector<int>& lengths,
                        const std::vector<int>& formats);

  private:
    struct Closer {
        void operator()(pg_conn* connection) const;
    };
    // Throws unless `result` reports success; records the rows a command changed.
    Result checked(Result result, std::string_view what);

    std::unique_ptr<pg_conn, Closer> connection_;
    std::unordered_map<std::string, std::string> prepared_; // text + types -> statement name
    int changes_ = 0;
};

} // namespace corvana::server::store
