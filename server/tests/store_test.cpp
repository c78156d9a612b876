// The database: its settings, its schema steps and the transaction rules every domain relies on, on
// the backend the suite runs against (see test_database.hpp).
#include "store/migrations.hpp"
#include "store/postgresql.hpp"
#include "store/store.hpp"
#include "test_database.hpp"
#include "test_server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace corvana::server::store {
namespace {

using namespace std::string_literals;
using testing::TestDatabase;

// Each test gets a directory and a database of its own, so a test may count rows from zero and
// leave anything behind. Most tests open a Store on `database.url()`, which brings the schema up
// to date; those about the steps themselves use a bare connection from `open_database` and call
// `migrate` on it.
class StoreTest : public ::testing::Test {
  protected:
    // Gives the first column of the first row. No row and an empty value both come back as "", so
    // it suits only queries where that difference does not matter.
    static std::string text(Database& db, std::string_view sql) {
        Statement select{db, sql};
        return select.step() ? select.column_text(0) : std::string();
    }

    // The table name is joined into the SQL because a placeholder cannot stand for an identifier,
    // so pass only names written in the test. `count(*)` yields a row even for an empty table,
    // which is why the result of `step` is not looked at.
    static std::int64_t count(Database& db, std::string_view table) {
        Statement select{db, "SELECT count(*) FROM " + std::string(table)};
        select.step();
        return select.column_int(0);
    }

    // Each backend lists its tables in its own catalog. On PostgreSQL the search is limited to
    // `current_schema()`, since a table of the same name in another schema of the database would
    // otherwise count as found.
    static bool has_table(Database& db, std::string_view name) {
        Statement select{db, db.dialect() == Dialect::sqlite
                                 ? "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"
                                 : "SELECT count(*) FROM information_schema.tables"
                                   " WHERE table_schema = current_schema() AND table_name = ?"};
        select.bind(1, name).step();
        return select.column_int(0) > 0;
    }

    // Must stay above `database`, whose path is built from it. Members are destroyed in reverse
    // order, so the database goes before its directory does.
    const testing::TempDir dir;
    TestDatabase database{dir.path() / database_file_name};
};

TEST_F(StoreTest, OpensInWalModeWithForeignKeysAndTheLatestSchema) {
    if (TestDatabase::on_postgresql()) {
        GTEST_SKIP() << "SQLite's own settings";
    }
    Store store{database.url()};
    // Run on a reading and on the writing connection, because SQLite keeps `foreign_keys` and
    // `busy_timeout` per connection: setting them on one says nothing about the other. Only the
    // WAL mode is recorded in the file.
    const auto settings = [](Database& db) {
        EXPECT_EQ(text(db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(text(db, "PRAGMA foreign_keys"), "1");
        // The length of the wait is left open; 0 would mean that a locked database fails at once
        // instead of being waited for.
        EXPECT_NE(text(db, "PRAGMA busy_timeout"), "0");
        EXPECT_EQ(db.schema_version(), migrations().back().version);
    };
    SCOPED_TRACE("a reading connection");
    store.read(settings);
    SCOPED_TRACE("the writing connection");
    store.write(settings);
}

// The writer leaves the copying of the log into the file to the Store's checkpointer, which does it
// on its own before long.
TEST_F(StoreTest, TheLogReachesTheFileWithoutTheWriterCopyingIt) {
    if (TestDatabase::on_postgresql()) {
        GTEST_SKIP() << "SQLite's own log";
    }
    const auto file = dir.path() / database_file_name;
    Store store{database.url()};
    // 0 turns off SQLite's copying at commit on this connection, so the growth seen below cannot
    // be the writer's doing.
    store.write([](Database& db) { EXPECT_EQ(text(db, "PRAGMA wal_autocheckpoint"), "0"); });
    const auto before = std::filesystem::file_size(file);
    store.write([](Database& db) {
        Statement insert{db, "INSERT INTO tenants (name, created_at) VALUES (?, 0)"};
        // The name is 1 MiB (1 << 20 = 1,048,576 bytes), while `copied` asks for growth of more
        // than half of that (1 << 19 = 524,288). Schema pages still waiting in the log when
        // `before` was taken are too few to pass for the row.
        insert.bind(1, std::string(1 << 20, 'x')).run();
    });
    // The file may grow in more than one step while the log is copied: wait for the whole of it.
    const auto copied = [&] { return std::filesystem::file_size(file) > before + (1 << 19); };
    // Looks up to 100 times, 100 ms apart, so a slow machine has about ten seconds, and a quick
    // one leaves the loop as soon as the file has grown.
    for (int wait = 0; wait < 100 && !copied(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(copied()) << std::filesystem::file_size(file) << " bytes, " << before << " before";
}

// While a write is open (not yet committed), reads go on without waiting for it and see the last
// commit; once it commits, the next read sees it. A read cannot write.
TEST_F(StoreTest, ReadsNeitherWaitForAnOpenWriteNorSeeIt) {
    Store store{database.url()};
    // The two latches fix the order: `written` opens once the row is inserted but not committed,
    // and `looked` keeps the transaction open until the read has been made. If reads waited for
    // the writer, the test would hang here rather than fail. Both are declared before the thread,
    // which uses them until it is joined.
    std::latch written{1};
    std::latch looked{1};
    std::jthread writer{[&] {
        store.write([&](Database& db) {
            db.execute("INSERT INTO tenants (name, created_at) VALUES ('open', 0)");
            written.count_down();
            looked.wait();
        });
    }};
    written.wait();
    EXPECT_EQ(store.read([](Database& db) { return count(db, "tenants"); }), 0);
    looked.count_down();
    // `count_down` only lets the work return; the commit comes after that. Without the join the
    // next count could run before the commit and still see 0.
    writer.join();
    EXPECT_EQ(store.read([](Database& db) { return count(db, "tenants"); }), 1);
    EXPECT_THROW(store.read([](Database& db) {
        db.execute("INSERT INTO tenants (name, created_at) VALUES ('from a read', 0)");
    }),
                 DatabaseError);
    EXPECT_EQ(store.read([](Database& db) { return count(db, "tenants"); }), 1);
}

TEST_F(StoreTest, SchemaRulesHoldInTheDatabaseItself) {
    Store store{database.url()};
    // The user 'a' of tenant 1 is both the name that the last refused case collides with and the
    // row that the final DELETE must take along.
    store.write([](Database& db) {
        db.execute("INSERT INTO tenants (id, name, created_at) VALUES (1, 't', 0)");
        db.execute("INSERT INTO users (tenant_id, username, password_hash, role, created_at) "
                   "VALUES (1, 'a', 'h', 'agent', 0)");
    });
    // The usernames b to e are unused, so only the last case can fail for a taken name. The second
    // and third cases show the two halves of one rule: an admin needs a tenant, and a superadmin
    // must not have one.
    const std::pair<const char*, const char*> refused[] = {
        {"user of a missing tenant", "INSERT INTO users (tenant_id, username, password_hash, role, "
                                     "created_at) VALUES (9, 'b', 'h', 'agent', 0)"},
        {"tenant user without a tenant",
         "INSERT INTO users (username, password_hash, role, created_at) VALUES ('c', 'h', 'admin', 0)"},
        {"superadmin inside a tenant", "INSERT INTO users (tenant_id, username, password_hash, role, "
                                       "created_at) VALUES (1, 'd', 'h', 'superadmin', 0)"},
        {"unknown role", "INSERT INTO users (tenant_id, username, password_hash, role, created_at) VALUES "
                         "(1, 'e', 'h', 'boss', 0)"},
        {"username taken", "INSERT INTO users (tenant_id, username, password_hash, role, created_at) VALUES "
                           "(1, 'a', 'h', 'agent', 0)"},
    };
    for (const auto& [name, sql] : refused) {
        SCOPED_TRACE(name);
        try {
            // The init-capture `sql = sql` makes an ordinary copy, which also works on compilers
            // that refuse to capture a structured binding by its name.
            store.write([sql = sql](Database& db) { db.execute(sql); });
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseError& error) {
            // A DatabaseError alone would not do: a typing mistake in the SQL or a renamed column
            // raises one too. Only a constraint error shows that the rule itself refused the row.
            EXPECT_TRUE(error.is_constraint()) << error.what();
        }
    }
    // Removing a tenant removes its users.
    store.write([](Database& db) { db.execute("DELETE FROM tenants WHERE id = 1"); });
    // The DELETE has to cascade for this to be reached: a foreign key without a cascade would
    // refuse to remove a tenant that still has a user.
    EXPECT_EQ(store.read([](Database& db) { return count(db, "users"); }), 0);
}

TEST_F(StoreTest, WriteRollsBackWhenTheWorkThrows) {
    Store store{database.url()};
    // The insert succeeds before the throw, so a count of 0 afterwards means it was undone. The
    // exception must also come out of `write` with its own type, not wrapped in a DatabaseError.
    EXPECT_THROW(store.write([](Database& db) {
        db.execute("INSERT INTO tenants (name, created_at) VALUES ('kept?', 0)");
        throw std::runtime_error("half-way failure");
    }),
                 std::runtime_error);
    EXPECT_EQ(store.read([](Database& db) { return count(db, "tenants"); }), 0);
    // The connection is usable again at once.
    store.write(
        [](Database& db) { db.execute("INSERT INTO tenants (name, created_at) VALUES ('next', 0)"); });
    // Exactly 1: a leftover 'kept?' row committed along with 'next' would make it 2.
    EXPECT_EQ(store.read([](Database& db) { return count(db, "tenants"); }), 1);
}

TEST_F(StoreTest, BoundValuesAreStoredAsWritten) {
    Store store{database.url()};
    // Mixes what would break text pasted into SQL (a closing quote, a comment mark, a line break)
    // with `?`, `?1` and `$1`, which must not be taken for placeholders when they stand in a
    // value.
    const auto hostile = "x'); DROP TABLE tenants; --\n\"引号\" ? ?1 $1 tail"s;
    // This is 2^53 + 1. Passed through a double anywhere on the way, it would come back as
    // 9007199254740992.
    const std::int64_t large = 9'007'199'254'740'993; // beyond a double's exact integers
    const auto id = store.write([&](Database& db) {
        Statement insert{db, "INSERT INTO tenants (name, created_at) VALUES (?, ?) RETURNING id"};
        insert.bind(1, hostile).bind(2, large);
        return insert.returned_id();
    });
    const auto [name, created_at] = store.read([&](Database& db) {
        Statement select{db, "SELECT name, created_at FROM tenants WHERE id = ?"};
        select.bind(1, id);
        EXPECT_TRUE(select.step());
        return std::pair{select.column_text(0), select.column_int(1)};
    });
    EXPECT_EQ(name, hostile);
    EXPECT_EQ(created_at, large);

    // An empty view that points nowhere is still a text, not NULL.
    const auto unnamed = store.write([&](Database& db) {
        Statement insert{db, "INSERT INTO tenants (name, created_at) VALUES (?, 1) RETURNING id"};
        insert.bind(1, std::string_view{});
        return insert.returned_id();
    });
    EXPECT_EQ(store.read([&](Database& db) {
        Statement select{db, "SELECT name FROM tenants WHERE id = ?"};
        select.bind(1, unnamed);
        EXPECT_TRUE(select.step());
        return select.column_text(0);
    }),
              "");
}

TEST_F(StoreTest, TextsWithANulCharacterAreKeptWholeOrRefused) {
    Store store{database.url()};
    // The `s` suffix keeps all nine characters (4 + 1 + 4). A plain `const char*` would end at the
    // NUL, and the test would store just "head".
    const auto with_nul = "head\0tail"s;
    const auto insert = [&] {
        return store.write([&](Database& db) {
            Statement statement{db, "INSERT INTO tenants (name, created_at) VALUES (?, 0) RETURNING id"};
            statement.bind(1, with_nul);
            return statement.returned_id();
        });
    };
    if (store.dialect() == Dialect::postgresql) {
        // PostgreSQL's texts cannot hold one; cutting the text short silently would be worse.
        EXPECT_THROW(insert(), DatabaseError);
        return;
    }
    const auto id = insert();
    EXPECT_EQ(store.read([&](Database& db) {
        Statement select{db, "SELECT name FROM tenants WHERE id = ?"};
        select.bind(1, id).step();
        return select.column_text(0);
    }),
              with_nul);
}

TEST_F(StoreTest, RecordsSurviveAReopenAndStepsRunOnce) {
    {
        // The inner block closes the first Store, so the second one really opens an existing
        // database. An exception from its constructor, such as one from a step run again, fails
        // the test as well.
        Store store{database.url()};
        store.write(
            [](Database& db) { db.execute("INSERT INTO tenants (name, created_at) VALUES ('kept', 0)"); });
    }
    Store reopened{database.url()};
    EXPECT_EQ(reopened.read([](Database& db) { return count(db, "tenants"); }), 1);
}

TEST_F(StoreTest, FailedStepLeavesTheSchemaAsItWas) {
    const auto db = open_database(database.url());
    // Step 2 comes in two domains' pieces; the second one fails.
    const std::array steps{
        SchemaPiece{1, "CREATE TABLE one (x INTEGER);"},
        SchemaPiece{2, "CREATE TABLE two (x INTEGER);"},
        SchemaPiece{2, "INSERT INTO nowhere VALUES (1);"},
    };
    EXPECT_THROW(migrate(*db, steps), DatabaseError);
    // Step 1 was committed on its own and stays. Pieces of the same version form one step, so the
    // failure of the second version 2 piece also takes back the table `two` that the first had
    // created.
    EXPECT_EQ(db->schema_version(), 1);
    EXPECT_FALSE(has_table(*db, "two"));

    // Going on from version 1 must skip `steps[0]`, because creating `one` again would fail. In
    // the same way, creating `two` works only if nothing of the failed attempt was left.
    const std::array fixed{steps[0], steps[1]};
    migrate(*db, fixed);
    EXPECT_EQ(db->schema_version(), 2);
    EXPECT_TRUE(has_table(*db, "two"));
}

TEST_F(StoreTest, RefusesADatabaseFromANewerServer) {
    // The connection is a temporary that ends with this statement, so the Store below opens the
    // database afresh and finds a version one above the newest it knows.
    open_database(database.url())->set_schema_version(migrations().back().version + 1);
    EXPECT_THROW(Store{database.url()}, DatabaseError);
}

TEST_F(StoreTest, NodesStartingTogetherMigrateOnce) {
    if (!TestDatabase::on_postgresql()) {
        GTEST_SKIP() << "several nodes share a PostgreSQL database; SQLite serves one";
    }
    constexpr int nodes = 3;
    std::latch start{nodes};
    std::atomic<int> failures{0};
    std::vector<std::jthread> starting;
    starting.reserve(nodes);
    for (int node = 0; node < nodes; ++node) {
        starting.emplace_back([&] {
            // Holds every thread until all three have arrived, so that their migrations overlap
            // instead of running one after another.
            start.arrive_and_wait();
            // Caught inside the thread, since an exception that leaves a thread's function ends
            // the whole test program.
            try {
                Store store{database.url()};
            } catch (const DatabaseError& error) {
                ADD_FAILURE() << error.what();
                ++failures;
            }
        });
    }
    // Destroying the jthreads joins them, so `failures` is final and every node has finished
    // before the checks.
    starting.clear();
    EXPECT_EQ(failures, 0);
    Store store{database.url()};
    store.read([](Database& db) { EXPECT_EQ(db.schema_version(), migrations().back().version); });
    // The step that gives tenants their built-in rules ran once: a new tenant gets them once.
    store.write([](Database& db) { db.execute("INSERT INTO tenants (name, created_at) VALUES ('t', 0)"); });
    // The new tenant is the only one in the database, so all the rows counted are its own.
    EXPECT_EQ(store.read([](Database& db) { return count(db, "transfer_rules"); }), 3);
}

TEST_F(StoreTest, AWriteThatLosesToAConcurrentOneRunsAgain) {
    Store store{database.url()};
    if (store.dialect() == Dialect::sqlite) {
        GTEST_SKIP() << "SQLite's writers take turns on its one connection; none ever loses";
    }
    // `created_at` serves as the counter here, starting at 0.
    const auto tenant = store.write([](Database& db) {
        Statement insert{db, "INSERT INTO tenants (name, created_at) VALUES ('counter', 0) RETURNING id"};
        return insert.returned_id();
    });
    // Both writers read the counter before either writes it back, so one of them must lose.
    std::atomic<int> runs{0};
    // Made for exactly two arrivals, the first attempts. The repeated run is number 3 and must
    // pass it by: arriving at a latch that is already at zero is undefined behaviour.
    std::latch both_read{2};
    const auto add_one = [&] {
        store.write([&](Database& db) {
            const int run = ++runs;
            Statement select{db, "SELECT created_at FROM tenants WHERE id = ?"};
            select.bind(1, tenant).step();
            const auto value = select.column_int(0);
            if (run <= 2) {
                both_read.arrive_and_wait();
            }
            Statement update{db, "UPDATE tenants SET created_at = ? WHERE id = ?"};
            update.bind(1, value + 1).bind(2, tenant).run();
        });
    };
    {
        // Both threads are joined at the end of this block, so the checks below see the final
        // state.
        const std::jthread first{add_one};
        const std::jthread second{add_one};
    }
    // Two first attempts and one repeat. Both first read 0; one commits 1, the other loses, reads
    // 1 on its second run and writes 2. A lost update would have left the counter at 1.
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(store.read([&](Database& db) {
        Statement select{db, "SELECT created_at FROM tenants WHERE id = ?"};
        select.bind(1, tenant).step();
        return select.column_int(0);
    }),
              2)
        << "no write was lost";
}

// "table.column" of every column and the name of every index of the schema, sorted.
std::vector<std::string> schema_outline(Database& db) {
    // Indexes that the databases make themselves for primary keys and unique constraints are left
    // out, as their names differ: SQLite stores no SQL for them, and PostgreSQL names them after
    // their constraint. What remains are the indexes the schema creates by name. `schema_version`
    // is dropped on the PostgreSQL side only.
    Statement select{
        db, db.dialect() == Dialect::sqlite
                ? "SELECT m.name || '.' || c.name FROM sqlite_master m, pragma_table_info(m.name) c"
                  " WHERE m.type = 'table'"
                  " UNION ALL SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
                : "SELECT table_name || '.' || column_name FROM information_schema.columns"
                  " WHERE table_schema = current_schema() AND table_name <> 'schema_version'"
                  " UNION ALL SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()"
                  " AND indexname NOT IN (SELECT conname FROM pg_constraint)"};
    std::vector<std::string> outline;
    while (select.step()) {
        outline.push_back(select.column_text(0));
    }
    // Sorted here rather than with ORDER BY, whose order of texts depends on each database's
    // collation.
    std::ranges::sort(outline);
    return outline;
}

TEST_F(StoreTest, BothBackendsBuildTheSameTablesColumnsAndIndexes) {
    if (!TestDatabase::on_postgresql()) {
        GTEST_SKIP() << "compares the PostgreSQL schema with SQLite's";
    }
    Store postgresql{database.url()};
    Store sqlite{sqlite_url(":memory:")};
    const auto expected = sqlite.read(schema_outline);
    // Two empty outlines would be equal too; this makes sure the catalog query found a real
    // schema.
    EXPECT_GT(expected.size(), 100U);
    EXPECT_EQ(postgresql.read(schema_outline), expected);
}

// SQL written for SQLite, as PostgreSQL receives it.
TEST(PostgresSqlTest, PlaceholdersAreNumberedAsSqliteNumbersThem) {
    // A numbered `?3` keeps its number, and a bare `?` takes one more than the largest so far, so
    // `?3, ?, ?1` becomes `$3, $4, $1`. Question marks in quoted texts, quoted names and comments
    // stay as they are, and a doubled quote does not end its text.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT ? , ?", "SELECT $1 , $2"},
        {"WHERE a = ?1 AND b = ?2 OR a = ?1", "WHERE a = $1 AND b = $2 OR a = $1"},
        {"VALUES (?3, ?, ?1)", "VALUES ($3, $4, $1)"},
        {"WHERE note = 'why?' AND \"odd?\" = ?", "WHERE note = 'why?' AND \"odd?\" = $1"},
        {"WHERE a = 'it''s ?' AND b = ?", "WHERE a = 'it''s ?' AND b = $1"},
        {"SELECT ? -- really?\n, ?", "SELECT $1 -- really?\n, $2"},
    };
    for (const auto& [sqlite, postgresql] : cases) {
        SCOPED_TRACE(sqlite);
        EXPECT_EQ(numbered_placeholders(sqlite).sql, postgresql);
    }
    // The largest number counts, not how many placeholders are written: three stand here, but four
    // values must be sent.
    EXPECT_EQ(numbered_placeholders("VALUES (?3, ?, ?1)").parameters, 4);
}

TEST(PostgresSqlTest, SchemaTypesAreTranslated) {
    // PostgreSQL's INTEGER has 32 bits, so the plain type becomes BIGINT to hold what SQLite's
    // does. An integer primary key becomes an identity column, BY DEFAULT so that an insert may
    // still give its own id. The last case keeps a longer word within a text from being rewritten.
    const std::pair<const char*, const char*> cases[] = {
        {"id INTEGER PRIMARY KEY,", "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"},
        {"n INTEGER NOT NULL DEFAULT 0", "n BIGINT NOT NULL DEFAULT 0"},
        {"t REAL, b BLOB NOT NULL", "t DOUBLE PRECISION, b BYTEA NOT NULL"},
        {"PRIMARY KEY (a, b)\n) WITHOUT ROWID;", "PRIMARY KEY (a, b)\n);"},
        {"ADD COLUMN queued_at INTEGER;", "ADD COLUMN queued_at BIGINT;"},
        {"name TEXT NOT NULL DEFAULT 'INTEGERS'", "name TEXT NOT NULL DEFAULT 'INTEGERS'"},
    };
    for (const auto& [sqlite, postgresql] : cases) {
        SCOPED_TRACE(sqlite);
        EXPECT_EQ(postgresql_ddl(sqlite), postgresql);
    }
}

} // namespace
} // namespace corvana::server::store
