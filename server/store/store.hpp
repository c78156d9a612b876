// The one way to the database.
//
// A Store is opened by URL. SQLite ("sqlite:PATH", the embedded default) has one writing connection
// that one worker at a time holds (SQLite serialises writers anyway), and a pool of reading ones: in
// WAL mode a reader sees the last commit and neither waits for the writer nor holds it up. A private
// in-memory database (":memory:") has its one connection for both. A thread of the Store copies
// the log into the file about once a second, so that no writer waits for that.
// PostgreSQL ("postgresql://...", for several server nodes over one database) has a pool of
// connections and no lock of its own: reads run in a REPEATABLE READ READ ONLY snapshot, writes in
// SERIALIZABLE transactions, and a write that loses to a concurrent one runs again from the start
// (so `work` must have no effects outside the database: publish events after `write` returns)
// after a short random wait that grows with each try, so that writers which collided do not collide
// again at once.
// Slow work that needs no database (password hashing) happens outside.
//
//     auto name = store.read([&](Database& db) { return find_name(db, id); });
//     store.write([&](Database& db) { insert(db, record); }); // one transaction
#pragma once

#include "store/connection_pool.hpp"
#include "store/database.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace corvana::server::store {

inline constexpr std::string_view database_file_name = "corvana.db";

// "sqlite:" + the file.
std::string sqlite_url(const std::filesystem::path& file);

struct StoreOptions {
    // PostgreSQL connections at most; SQLite's reading connections at most (beside its one writer).
    std::size_t connections = 8;
    // How often a write that lost to a concurrent one is tried in all.
    int write_attempts = 10;
};

class Store {
  public:
    // Opens the database (for SQLite: WAL, a busy timeout and foreign keys) and applies the
    // migrations, once even when several nodes start together.
    explicit Store(std::string_view url, StoreOptions options = {});

    Dialect dialect() const { return dialect_; }

    // Runs `work` on a connection of its own, in one read-only snapshot.
    template <class Work> decltype(auto) read(Work&& work) {
        const auto lease = (readers_ ? *readers_ : pool_).acquire();
        Transaction transaction{lease.db(), Access::read};
        if constexpr (std::is_void_v<std::invoke_result_t<Work, Database&>>) {
            std::forward<Work>(work)(lease.db());
            transaction.commit();
        } else {
            auto result = std::forward<Work>(work)(lease.db());
            transaction.commit();
            return result;
        }
    }

    // Runs `work` on a connection of its own, in one transaction that is committed when `work`
    // returns and rolled back when it throws; tried again when it lost to a concurrent write.
    template <class Work> decltype(auto) write(Work&& work) {
        for (int attempt = 1;; ++attempt) {
            try {
                return write_once(work);
            } catch (const DatabaseError& error) {
                if (!error.is_retryable() || attempt >= options_.write_attempts) {
                    throw;
                }
                wait_before_retry(attempt);
            }
        }
    }

  private:
    static void wait_before_retry(int attempt);

    template <class Work> decltype(auto) write_once(Work& work) {
        const auto lease = pool_.acquire();
        Transaction transaction{lease.db(), Access::write};
        if constexpr (std::is_void_v<std::invoke_result_t<Work&, Database&>>) {
            work(lease.db());
            transaction.commit();
        } else {
            auto result = work(lease.db());
            transaction.commit();
            return result;
        }
    }

    StoreOptions options_;
    ConnectionPool pool_;                     // every connection of PostgreSQL; SQLite's writer
    std::unique_ptr<ConnectionPool> readers_; // SQLite's readers of a file
    Dialect dialect_ = Dialect::sqlite;
    std::jthread checkpointer_; // SQLite's, of a file; stopped first
};

} // namespace corvana::server::store
