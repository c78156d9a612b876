#include "store/store.hpp"

#include "store/migrations.hpp"

namespace corvana::server::store {

namespace {

std::unique_ptr<Database> open_connection(const std::string& url) {
    auto db = open_database(url);
    if (db->dialect() == Dialect::sqlite) {
        db->execute("PRAGMA busy_timeout = 5000;"
                    "PRAGMA journal_mode = WAL;"
                    "PRAGMA synchronous = NORMAL;"
                    "PRAGMA foreign_keys = ON;");
    }
    return db;
}

} // namespace

std::string sqlite_url(const std::filesystem::path& file) {
    return "sqlite:" + file.string();
}

Store::Store(std::string_view url, StoreOptions options)
    : options_(options),
      pool_([url = std::string(url)] { return open_connection(url); },
            dialect_of(url) == Dialect::sqlite ? 1 : std::max<std::size_t>(options.connections, 1)) {
    const auto lease = pool_.acquire(); // throws for a URL that names no database
    dialect_ = lease.db().dialect();
    migrate(lease.db());
}

} // namespace corvana::server::store
