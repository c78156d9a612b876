// The database file: its settings, its schema steps and the transaction rules every domain relies on.
#include "store/migrations.hpp"
#include "store/store.hpp"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>

namespace corvana::server::store {
namespace {

using namespace std::string_literals;

class StoreTest : public ::testing::Test {
  protected:
    ~StoreTest() override { std::filesystem::remove_all(dir); }

    static std::filesystem::path make_dir() {
        auto pattern = (std::filesystem::temp_directory_path() / "corvana-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        return pattern;
    }

    static std::string text(Database& db, std::string_view sql) {
        Statement select{db, sql};
        return select.step() ? select.column_text(0) : std::string();
    }

    static std::int64_t count(Database& db, std::string_view table) {
        Statement select{db, "SELECT count(*) FROM " + std::string(table)};
        select.step();
        return select.column_int(0);
    }

    std::filesystem::path dir = make_dir();
    std::filesystem::path file = dir / "corvana.db";
};

TEST_F(StoreTest, OpensInWalModeWithForeignKeysAndTheLatestSchema) {
    Store store{file};
    store.read([](Database& db) {
        EXPECT_EQ(text(db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(text(db, "PRAGMA foreign_keys"), "1");
        EXPECT_NE(text(db, "PRAGMA busy_timeout"), "0");
        EXPECT_EQ(db.user_version(), migrations().back().version);
    });
}

TEST_F(StoreTest, SchemaRulesHoldInTheDatabaseItself) {
    Store store{file};
    store.write([](Database& db) {
        db.execute("INSERT INTO tenants (id, name, created_at) VALUES (1, 't', 0)");
        db.execute("INSERT INTO users (tenant_id, username, password_hash, role, created_at) "
                   "VALUES (1, 'a', 'h', 'agent', 0)");
    });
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
            store.write([sql = sql](Database& db) { db.execute(sql); });
            ADD_FAILURE() << "accepted";
        } catch (const SqliteError& error) {
            EXPECT_TRUE(error.is_constraint()) << error.what();
        }
    }
    // Removing a tenant removes its users.
    store.write([](Database& db) { db.execute("DELETE FROM tenants WHERE id = 1"); });
    EXPECT_EQ(store.read([](Database& db) { return count(db, "users"); }), 0);
}

TEST_F(StoreTest, WriteRollsBackWhenTheWorkThrows) {
    Store store{file};
    EXPECT_THROW(store.write([](Database& db) {
        db.execute("INSERT INTO tenants (name, created_at) VALUES ('kept?', 0)");
        throw std::runtime_error("half-way failure");
    }),
                 std::runtime_error);
    EXPECT_EQ(store.read([](Database& db) { return count(db, "tenants"); }), 0);
    // The connection is usable again at once.
    store.write(
        [](Database& db) { db.execute("INSERT INTO tenants (name, created_at) VALUES ('next', 0)"); });
    EXPECT_EQ(store.read([](Database& db) { return count(db, "tenants"); }), 1);
}

TEST_F(StoreTest, BoundTextsAreStoredAsWritten) {
    Store store{file};
    const auto hostile = "x'); DROP TABLE tenants; --\n\"引号\"\0tail"s;
    const auto id = store.write([&](Database& db) {
        Statement insert{db, "INSERT INTO tenants (name, created_at) VALUES (?, 0)"};
        insert.bind(1, hostile).run();
        return db.last_insert_id();
    });
    const auto name = store.read([&](Database& db) {
        Statement select{db, "SELECT name FROM tenants WHERE id = ?"};
        select.bind(1, id);
        EXPECT_TRUE(select.step());
        return select.column_text(0);
    });
    EXPECT_EQ(name, hostile);
}

TEST_F(StoreTest, RecordsSurviveAReopenAndStepsRunOnce) {
    {
        Store store{file};
        store.write(
            [](Database& db) { db.execute("INSERT INTO tenants (name, created_at) VALUES ('kept', 0)"); });
    }
    Store reopened{file};
    EXPECT_EQ(reopened.read([](Database& db) { return count(db, "tenants"); }), 1);
}

TEST_F(StoreTest, FailedStepLeavesTheSchemaAsItWas) {
    Database db{file};
    // Step 2 comes in two domains' pieces; the second one fails.
    const std::array steps{
        SchemaPiece{1, "CREATE TABLE one (x INTEGER);"},
        SchemaPiece{2, "CREATE TABLE two (x INTEGER);"},
        SchemaPiece{2, "INSERT INTO nowhere VALUES (1);"},
    };
    EXPECT_THROW(migrate(db, steps), SqliteError);
    EXPECT_EQ(db.user_version(), 1);
    EXPECT_EQ(text(db, "SELECT name FROM sqlite_master WHERE name = 'two'"), "");

    const std::array fixed{steps[0], steps[1]};
    migrate(db, fixed);
    EXPECT_EQ(db.user_version(), 2);
    EXPECT_EQ(text(db, "SELECT name FROM sqlite_master WHERE name = 'two'"), "two");
}

TEST_F(StoreTest, RefusesADatabaseFromANewerServer) {
    {
        Database db{file};
        db.set_user_version(migrations().back().version + 1);
    }
    EXPECT_THROW(Store{file}, SqliteError);
}

} // namespace
} // namespace corvana::server::store
