// What the desk asks of other domains' stores, at the store: chat's answers about a tenant's
// conversations (the agent's list, the queue, who serves what, a visitor's other conversations) and
// the accounts' list of a tenant's staff. Each answer stays within one tenant.
#include "accounts/account_store.hpp"
#include "chat/chat_store.hpp"
#include "chat/desk_queries.hpp"
#include "store/migrations.hpp"
#include "store/store.hpp"
#include "test_database.hpp"
#include "test_server.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>
#include <vector>

namespace corvana::server::chat {
namespace {

using store::Statement;

// Works on the store without a server. Each test gets a fresh database with two tenants, and with
// two agents in the first, so that answers can be checked both between colleagues and between
// tenants.
class DeskQueriesTest : public ::testing::Test {
  protected:
    DeskQueriesTest() {
        store.write([&](Database& db) {
            tenant = accounts::insert_tenant(db, "甲", "enabled", 0);
            other = accounts::insert_tenant(db, "乙", "enabled", 0);
            agent = staff(db, tenant, "agent-1", auth::Role::agent);
            colleague = staff(db, tenant, "agent-2", auth::Role::agent);
        });
    }

    // Without a tenant it makes an account of the platform itself, as the test of the staff list
    // does for its superadmin.
    static UserId staff(Database& db, std::optional<TenantId> in, std::string_view name, auth::Role role) {
        return accounts::insert_user(db, {in, name, "hash", role, ""}, 0);
    }

    // `by` is the agent who wrote the message and stays empty for a visitor's.
    static NewMessage said(Sender sender, std::string text, std::optional<UserId> by = std::nullopt) {
        NewMessage message;
        message.sender = sender;
        message.body.content = std::move(text);
        message.agent_id = by;
        return message;
    }

    // A conversation in `status` as of time `at`, served by `by`, with one visitor message.
    std::string conversation(Database& db, TenantId in, Status status, std::int64_t at,
                             std::optional<UserId> by = std::nullopt, std::string client = "c",
                             std::string phone = "") {
        SessionRecord session;
        // Ids run s1, s2 and so on in the order of the calls, whatever time `at` says, so a test
        // can tell order by time from order by insertion.
        session.id = "s" + std::to_string(++made);
        session.tenant_id = in;
        session.client_id = std::move(client);
        session.created_at = at;
        session.updated_at = at;
        session.track.customer_phone = std::move(phone);
        insert_session(db, session);
        // The message goes in before the status and the agent are set, so every conversation made
        // here starts with one visitor message that no agent has read.
        insert_message(db, session, said(Sender::customer, "在吗"), at);
        set_status(db, session.id, status, at);
        set_agent(db, session.id, by, at);
        return session.id;
    }

    static std::vector<std::string> ids_of(const std::vector<ListedConversation>& list) {
        std::vector<std::string> ids;
        for (const auto& row : list) {
            ids.push_back(row.session.id);
        }
        return ids;
    }

    // Members are destroyed in reverse order: the store goes before the database it is open on,
    // and the directory that holds the file goes last.
    testing::TempDir dir;
    testing::TestDatabase database{dir.path() / "corvana.db"};
    store::Store store{database.url()};
    TenantId tenant;
    TenantId other;
    UserId agent;
    UserId colleague;
    int made = 0;
};

TEST_F(DeskQueriesTest, TheListShowsTheQueueThenServedThenTheAgentsLatestClosed) {
    store.write([&](Database& db) {
        // The later one is made first (s1 at 20, s2 at 10), so the expected order, early before
        // late, can't come from the order of insertion.
        const auto late = conversation(db, tenant, Status::waiting, 20);
        const auto early = conversation(db, tenant, Status::waiting, 10);
        const auto mine = conversation(db, tenant, Status::active, 30, agent);
        const auto theirs = conversation(db, tenant, Status::active, 40, colleague);
        const auto closed = conversation(db, tenant, Status::closed, 50, agent);
        // The limit passed below is 1. Of this agent's two closed conversations, at 50 and at 5,
        // the one at 50 takes the place.
        conversation(db, tenant, Status::closed, 5, agent);      // beyond the closed limit
        conversation(db, tenant, Status::closed, 60, colleague); // closed by someone else
        conversation(db, tenant, Status::ai, 70);                // the bot serves it
        conversation(db, other, Status::waiting, 1);             // another tenant's queue
        conversation(db, other, Status::active, 1, agent);       // however it got there

        // Without the flag the list leaves out what a colleague serves; the queue is there for
        // every agent.
        EXPECT_EQ(ids_of(agent_conversations(db, tenant, agent, false, 1)),
                  (std::vector{early, late, mine, closed}));
        // With the flag the colleague's conversation joins the served ones, latest first: theirs
        // at 40 comes before mine at 30. The closed part stays the asker's own, so the colleague's
        // at 60 is still missing.
        EXPECT_EQ(ids_of(agent_conversations(db, tenant, agent, true, 1)),
                  (std::vector{early, late, theirs, mine, closed}));
        // The id exists, but asking for it under the other tenant gives nothing.
        EXPECT_FALSE(listed_conversation(db, other, early));

        // Counts active conversations of this tenant alone: the agent also has two closed ones
        // here and an active one under the other tenant, yet the count is 1.
        EXPECT_EQ(served_counts(db, tenant),
                  (std::map<std::int64_t, std::int64_t>{{agent.value, 1}, {colleague.value, 1}}));
        std::vector<std::string> queued;
        for (const auto& row : queued_conversations(db, tenant)) {
            queued.push_back(row.session_id);
        }
        // This query's order is not part of what is tested, so both sides are sorted before they
        // are compared.
        std::ranges::sort(queued);
        auto expected = std::vector{early, late};
        std::ranges::sort(expected);
        EXPECT_EQ(queued, expected);
    });
}

TEST_F(DeskQueriesTest, AListedConversationCountsWhatTheAgentsHaveNotReadAndShowsTheLatestMessage) {
    store.write([&](Database& db) {
        const auto id = conversation(db, tenant, Status::waiting, 10);
        auto listed = *listed_conversation(db, tenant, id);
        // The one unread message is the visitor's "在吗" that the helper wrote.
        EXPECT_EQ(listed.unread, 1);
        EXPECT_FALSE(listed.transferred);

        mark_read_by_agent(db, id);
        EXPECT_EQ(listed_conversation(db, tenant, id)->unread, 0);
        const auto& session = listed.session;
        // Written after the read mark, but by the agent, so it must not raise the unread count: of
        // the three messages at 11, 12 and 13 just the last two count.
        insert_message(db, session, said(Sender::agent, "您好", agent), 11);
        insert_message(db, session, said(Sender::customer, "我要退货"), 12);
        auto picture = said(Sender::customer, "");
        // A picture without text: the list has to show a placeholder for it instead of an empty
        // line.
        picture.body.media_type = "image";
        insert_message(db, session, picture, 13);
        // The transferred flag comes from this record and not from the waiting status, which the
        // conversation already had when the flag was still false.
        insert_transfer_log(db, session, {"manual", "访客点击转人工", {}, std::nullopt, 0}, 10, 13);

        listed = *listed_conversation(db, tenant, id);
        EXPECT_EQ(listed.unread, 2) << "the visitor's messages after the read mark";
        EXPECT_EQ(listed.last_message, "[图片]");
        EXPECT_TRUE(listed.transferred);
        EXPECT_EQ(latest_transfer_reason(db, id), "访客点击转人工");
        const auto queued = queued_conversations(db, tenant);
        ASSERT_EQ(queued.size(), 1U);
        EXPECT_EQ(queued[0].trigger_type, "manual");
        // The text given for the queue reaches back past the latest message, which is a picture
        // and has no words of its own.
        EXPECT_NE(queued[0].visitor_text.find("我要退货"), std::string::npos);
    });
}

// What the list shows of a conversation is kept on its row; the step that added those columns fills
// them for the conversations already there from their messages and hand-overs.
TEST(DeskQueriesMigrationTest, ConversationsFromBeforeTheListsColumnsAreListedAsTheyWere) {
    testing::TestDatabase database;
    // Opens the database directly and not through the fixture, because the schema has to stop at
    // an older step first.
    const auto db = store::open_database(database.url());
    std::vector<store::SchemaPiece> before;
    // Keeps the steps up to version 10, the schema as it was before the list's columns were added.
    std::ranges::copy_if(store::migrations(), std::back_inserter(before),
                         [](const store::SchemaPiece& piece) { return piece.version <= 10; });
    store::migrate(*db, before);
    // Plain SQL, naming only columns that the older schema has. 'read' has messages 1 to 4 with
    // the read mark at 2 and a hand-over; 'quiet' has neither messages nor hand-overs.
    db->execute(
        "INSERT INTO tenants (id, name, created_at) VALUES (1, '甲', 0);"
        "INSERT INTO chat_sessions (id, tenant_id, client_id, status, created_at, updated_at, agent_read_id)"
        " VALUES ('read', 1, 'c', 'waiting', 0, 0, 0), ('quiet', 1, 'c', 'waiting', 0, 0, 0);"
        "INSERT INTO chat_messages (id, session_id, tenant_id, sender, content, media_type, file_name,"
        " created_at) VALUES (1, 'read', 1, 'customer', '在吗', '', '', 0),"
        " (2, 'read', 1, 'agent', '您好', '', '', 0), (3, 'read', 1, 'customer', '退货', '', '', 0),"
        " (4, 'read', 1, 'customer', '', 'file', '发票.pdf', 0);"
        "UPDATE chat_sessions SET agent_read_id = 2 WHERE id = 'read';"
        "INSERT INTO transfer_logs (tenant_id, session_id, trigger_type, created_at)"
        " VALUES (1, 'read', 'manual', 0);");
    // Runs the remaining steps over the rows just written; this is where the new columns get their
    // values.
    store::migrate(*db);

    const auto read = *listed_conversation(*db, TenantId{1}, "read");
    // The latest message, number 4, is a file without text, so the filled column must hold the
    // placeholder with the file name.
    EXPECT_EQ(read.last_message, "[文件] 发票.pdf");
    // Messages 3 and 4 lie after the mark at 2 and are the visitor's; message 1 lies before it and
    // message 2 is the agent's.
    EXPECT_EQ(read.unread, 2) << "the visitor's messages after the read mark";
    EXPECT_TRUE(read.transferred);
    // A conversation without messages must come out with an empty text and zero, not with missing
    // values.
    const auto quiet = *listed_conversation(*db, TenantId{1}, "quiet");
    EXPECT_EQ(quiet.last_message, "");
    EXPECT_EQ(quiet.unread, 0);
    EXPECT_FALSE(quiet.transferred);
}

TEST_F(DeskQueriesTest, AVisitorsOtherConversationsAreThoseOfTheSameBrowserOrPhone) {
    store.write([&](Database& db) {
        // One match shares the browser and has no phone, the other shares the phone and has
        // another browser, so each condition is shown to be enough by itself.
        const auto current = conversation(db, tenant, Status::waiting, 50, std::nullopt, "browser", "138");
        const auto same_browser = conversation(db, tenant, Status::closed, 10, agent, "browser");
        const auto same_phone = conversation(db, tenant, Status::closed, 20, agent, "phone", "138");
        conversation(db, tenant, Status::closed, 30, agent, "stranger");      // neither
        conversation(db, other, Status::closed, 40, agent, "browser", "138"); // another tenant's

        const auto session = *find_session(db, current);
        std::vector<std::string> found;
        for (const auto& earlier : earlier_sessions(db, session, 10)) {
            found.push_back(earlier.session_id);
            // Both matches were served by the same agent, and each row says so.
            EXPECT_EQ(earlier.agent_id, agent);
        }
        // The one at 20 comes before the one at 10, though it was made after it. The current
        // conversation at 50 is not among its own earlier ones.
        EXPECT_EQ(found, (std::vector{same_phone, same_browser})) << "latest first";

        // This visitor and the next have different browsers and both an empty phone. If empty
        // phones were compared like numbers, the two would count as one person.
        const auto no_phone = conversation(db, tenant, Status::waiting, 60, std::nullopt, "fresh");
        conversation(db, tenant, Status::closed, 30, agent, "another"); // also without a phone
        EXPECT_TRUE(earlier_sessions(db, *find_session(db, no_phone), 10).empty())
            << "no phone number is not a shared one";
    });
}

// Every write to what the list shows makes the tenant's list revision grow, as another node over the
// same database reads it; a waiting conversation is seen as well, its waiting time changing the list.
TEST_F(DeskQueriesTest, EveryWriteToWhatTheListShowsMakesTheListRevisionGrow) {
    // A second store on the same database. Every revision below is read through it while the
    // writes go through the fixture's store, so a counter kept in one store's memory would not
    // pass.
    store::Store node{database.url()};
    const auto revision = [&] {
        return node.read([&](Database& db) { return conversation_list_revision(db, tenant); });
    };
    std::string id;
    std::int64_t first_message = 0;
    store.write([&](Database& db) {
        id = conversation(db, tenant, Status::ai, 10);
        // The lowest message id is the one the helper wrote; the steps that change and remove a
        // message need it after further messages have come in.
        Statement select{db, "SELECT MIN(id) FROM chat_messages WHERE session_id = ?"};
        select.bind(1, id).step();
        first_message = select.column_int(0);
    });
    // Reads the session anew inside each write, since earlier steps have changed its row.
    const auto session = [&](Database& db) { return *find_session(db, id); };
    // Order matters here: the message is changed before it is removed, the colleague is assigned
    // before the account goes, and the conversation is removed last because the other steps need
    // it.
    const std::vector<std::pair<std::string, std::function<void(Database&)>>> writes{
        {"a new conversation", [&](Database& db) { conversation(db, tenant, Status::active, 20, agent); }},
        {"a message",
         [&](Database& db) { insert_message(db, session(db), said(Sender::customer, "人呢"), 21); }},
        {"a status", [&](Database& db) { set_status(db, id, Status::waiting, 22); }},
        {"an agent", [&](Database& db) { set_agent(db, id, colleague, 23); }},
        {"a read mark", [&](Database& db) { mark_read_by_agent(db, id); }},
        {"a hand-over",
         [&](Database& db) {
             insert_transfer_log(db, session(db), {"manual", "访客点击转人工", {}, std::nullopt, 0}, 10, 24);
         }},
        {"a rating",
         [&](Database& db) {
             // Plain SQL instead of a chat function, here and in the steps below: the revision has
             // to grow for a write to the table itself, however it is made.
             Statement{db, "UPDATE chat_sessions SET rating_star = 5 WHERE id = ?"}.bind(1, id).run();
         }},
        {"a changed message",
         [&](Database& db) {
             Statement{db, "UPDATE chat_messages SET content = '改' WHERE id = ?"}
                 .bind(1, first_message)
                 .run();
         }},
        {"a removed message",
         [&](Database& db) {
             Statement{db, "DELETE FROM chat_messages WHERE id = ?"}.bind(1, first_message).run();
         }},
        {"a removed hand-over",
         [&](Database& db) {
             Statement{db, "DELETE FROM transfer_logs WHERE session_id = ?"}.bind(1, id).run();
         }},
        {"a removed user",
         [&](Database& db) {
             // The colleague was given the conversation a few steps earlier, so removing the
             // account touches something the list shows.
             Statement{db, "DELETE FROM users WHERE id = ?"}.bind(1, colleague.value).run();
         }},
        {"a removed conversation",
         [&](Database& db) {
             Statement{db, "DELETE FROM chat_sessions WHERE id = ?"}.bind(1, id).run();
         }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        const auto before = revision();
        store.write(write);
        // Checked after each single write, so one kind of write that leaves the revision alone
        // can't hide behind the others.
        EXPECT_GT(revision().revision, before.revision);
    }

    // The conversation set to waiting in the steps above has been removed and the one that remains
    // is active, so nothing of this tenant waits now.
    const auto untouched = revision();
    // The other tenant's new conversation is a waiting one, the kind that would show most plainly
    // if revisions were shared.
    store.write([&](Database& db) { conversation(db, other, Status::waiting, 30); });
    EXPECT_EQ(revision().revision, untouched.revision) << "another tenant's writes";
    EXPECT_FALSE(untouched.waiting);
    store.write([&](Database& db) { conversation(db, tenant, Status::waiting, 40); });
    EXPECT_TRUE(revision().waiting);
}

TEST_F(DeskQueriesTest, TheStaffOfATenantAreItsAgentsAndAdministratorsInOrder) {
    store.write([&](Database& db) {
        // Made after the two agents and expected after them, although "admin" sorts before
        // "agent-1": the order is not by name.
        const auto admin = staff(db, tenant, "admin", auth::Role::admin);
        staff(db, other, "outsider", auth::Role::agent);
        staff(db, std::nullopt, "platform", auth::Role::superadmin);
        std::vector<UserId> ids;
        // Neither the other tenant's agent nor the superadmin, who belongs to no tenant, may
        // appear.
        for (const auto& user : accounts::find_staff(db, tenant)) {
            ids.push_back(user.id);
        }
        EXPECT_EQ(ids, (std::vector{agent, colleague, admin}));
    });
}

} // namespace
} // namespace corvana::server::chat
