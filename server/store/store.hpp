// The one owner of the database connection.
//
// All access goes through one SQLite connection guarded by a mutex: handlers run on the worker
// pool, and whichever worker holds the lock has the connection to itself. SQLite serialises writers
// anyway, and the queries here are short; slow work that needs no database (password hashing)
// happens outside the lock.
//
//     auto name = store.read([&](Database& db) { return find_name(db, id); });
//     store.write([&](Database& db) { insert(db, record); }); // one transaction
#pragma once

#include "store/sqlite.hpp"

#include <filesystem>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace corvana::server::store {

inline constexpr std::string_view database_file_name = "corvana.db";

class Store {
  public:
    // Opens the file (":memory:" for a private in-memory database), switches on WAL, a busy timeout
    // and foreign keys, and applies the migrations.
    explicit Store(const std::filesystem::path& file);

    // Runs `work` with the connection held exclusively.
    template <class Work> decltype(auto) read(Work&& work) {
        const std::scoped_lock lock{mutex_};
        return std::forward<Work>(work)(db_);
    }

    // Runs `work` with the connection held exclusively, in one transaction that is committed when
    // `work` returns and rolled back when it throws.
    template <class Work> decltype(auto) write(Work&& work) {
        const std::scoped_lock lock{mutex_};
        Transaction transaction{db_};
        if constexpr (std::is_void_v<std::invoke_result_t<Work, Database&>>) {
            std::forward<Work>(work)(db_);
            transaction.commit();
        } else {
            auto result = std::forward<Work>(work)(db_);
            transaction.commit();
            return result;
        }
    }

  private:
    std::mutex mutex_;
    Database db_;
};

} // namespace corvana::server::store
