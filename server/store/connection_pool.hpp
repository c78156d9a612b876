// A bounded set of connections shared by the worker threads: each caller leases one to itself and
// gives it back when the lease goes. With room for one connection it is the embedded database's
// single connection under a lock.
#pragma once

#include "store/database.hpp"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvana::server::store {

class ConnectionPool {
  public:
    using Opener = std::function<std::unique_ptr<Database>()>;

    // Opens connections with `open` when needed, at most `size` at a time.
    ConnectionPool(Opener open, std::size_t size);

    class Lease {
      public:
        Lease(ConnectionPool& pool, std::unique_ptr<Database> db) : pool_(&pool), db_(std::move(db)) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease(Lease&&) = delete;
        Lease& operator=(Lease&&) = delete;

        Database& db() const { return *db_; }

      private:
        ConnectionPool* pool_;
        std::unique_ptr<Database> db_;
    };

    // Waits until a connection is free (or may be opened) and leases it.
    Lease acquire();

  private:
    void give_back(std::unique_ptr<Database> db);

    Opener open_;
    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Database>> idle_;
    std::size_t open_count_ = 0;
};

} // namespace corvana::server::store
