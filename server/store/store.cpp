#include "store/store.hpp"

#include "log.hpp"
#include "store/migrations.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>

namespace corvana::server::store {

namespace {

std::unique_ptr<Database> open_connection(const std::string& url) {
    auto db = open_database(url);
    if (db->dialect() == Dialect::sqlite) {
        // Durability: in WAL mode with synchronous = NORMAL a commit is written to the log but not
        // synced; the log is synced at each checkpoint, which the Store's checkpointer runs about
        // once a second. A crash of the server loses nothing; a crash of the machine or a power cut
        // may lose the commits of the last second or so, and never leaves the file inconsistent.
        // FULL would sync the log on every commit (every visitor's message) for that margin.
        // The writer never checkpoints itself (wal_autocheckpoint = 0): a checkpoint syncs the file
        // and would hold up the commit, and the message, that happened to run it.
        db->execute("PRAGMA busy_timeout = 5000;"
                    "PRAGMA journal_mode = WAL;"
                    "PRAGMA synchronous = NORMAL;"
                    "PRAGMA wal_autocheckpoint = 0;"
                    "PRAGMA foreign_keys = ON;");
    }
    return db;
}

// A reader of an SQLite file that the writer has already put in WAL mode. It refuses to write, as a
// PostgreSQL read-only transaction does.
std::unique_ptr<Database> open_reader(const std::string& url) {
    auto db = open_database(url);
    db->execute("PRAGMA busy_timeout = 5000;"
                "PRAGMA foreign_keys = ON;"
                "PRAGMA query_only = ON;");
    return db;
}

// Copies the log into the database file about once a second, on a connection of its own, so that
// writers go on meanwhile (a PASSIVE checkpoint takes no lock they need) and the log stays short.
void checkpoint_until_stopped(const std::stop_token& stop, const std::string& url) {
    constexpr auto period = std::chrono::seconds(1);
    std::unique_ptr<Database> db;
    std::mutex mutex;
    std::condition_variable_any stopped;
    for (;;) {
        {
            std::unique_lock lock{mutex};
            if (stopped.wait_for(lock, stop, period, [] { return false; }) || stop.stop_requested()) {
                return;
            }
        }
        try {
            if (!db) {
                db = open_database(url);
                db->execute("PRAGMA busy_timeout = 5000;");
            }
            db->execute("PRAGMA wal_checkpoint(PASSIVE);");
        } catch (const DatabaseError& error) {
            log::error(std::string("checkpoint: ") + error.what());
            db.reset();
        }
    }
}

// A private in-memory database lives in its connection: readers of their own would see another one.
bool is_sqlite_file(std::string_view url) {
    return dialect_of(url) == Dialect::sqlite && url != sqlite_url(":memory:");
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
    if (is_sqlite_file(url)) {
        readers_ = std::make_unique<ConnectionPool>([url = std::string(url)] { return open_reader(url); },
                                                    std::max<std::size_t>(options.connections, 1));
        checkpointer_ = std::jthread{checkpoint_until_stopped, std::string(url)};
    }
}

// Up to 1 ms after the first failure, doubling to at most 64 ms: a random wait in the whole range
// spreads the writers that collided best.
void Store::wait_before_retry(int attempt) {
    constexpr int longest_shift = 6;
    thread_local std::minstd_rand random{std::random_device{}()};
    const auto longest = std::chrono::microseconds(1000) * (1 << std::min(attempt - 1, longest_shift));
    std::uniform_int_distribution<std::int64_t> wait(0, longest.count());
    std::this_thread::sleep_for(std::chrono::microseconds(wait(random)));
}

} // namespace corvana::server::store
