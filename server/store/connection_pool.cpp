/*
 * Lends out up to size_ database connections, opened on demand and reused once returned. A Lease
 * gives its connection back when destroyed, which wakes one waiter. open_count_ covers idle and
 * lent connections alike and changes only under mutex_.
 */
#include "store/connection_pool.hpp"

namespace corvana::server::store {

ConnectionPool::ConnectionPool(Opener open, std::size_t size) : open_(std::move(open)), size_(size) {}

ConnectionPool::Lease::~Lease() {
    pool_->give_back(std::move(db_));
}

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_lock lock{mutex_};
    returned_.wait(lock, [this] { return !idle_.empty() || open_count_ < size_; });
    if (!idle_.empty()) {
        auto db = std::move(idle_.back());
        idle_.pop_back();
        return Lease{*this, std::move(db)};
    }
    // Reserves the place before unlocking, so the limit holds while open_ runs without the lock; a
    // failed open releases it.
    ++open_count_;
    lock.unlock();
    try {
        return Lease{*this, open_()};
    } catch (...) {
        lock.lock();
        --open_count_;
        returned_.notify_one();
        throw;
    }
}

void ConnectionPool::give_back(std::unique_ptr<Database> db) {
    {
        const std::scoped_lock lock{mutex_};
        if (db->usable()) {
            idle_.push_back(std::move(db));
        } else {
            // An unusable connection is dropped and its place freed for a new one.
            --open_count_;
        }
    }
    returned_.notify_one();
}

} // namespace corvana::server::store
