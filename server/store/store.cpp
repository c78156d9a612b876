#include "store/store.hpp"

#include "store/migrations.hpp"

namespace corvana::server::store {

Store::Store(const std::filesystem::path& file) : db_(file) {
    db_.execute("PRAGMA busy_timeout = 5000;"
                "PRAGMA journal_mode = WAL;"
                "PRAGMA synchronous = NORMAL;"
                "PRAGMA foreign_keys = ON;");
    migrate(db_);
}

} // namespace corvana::server::store
