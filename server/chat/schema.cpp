/*
 * Holds the SQL that creates the chat tables and brings them forward step by step, and hands it
 * out as one ordered list of numbered pieces. Tables and data changes that both databases accept
 * are written once; triggers and JSON handling come in an SQLite and a PostgreSQL text, which
 * schema() tags with their dialect. Later pieces build on earlier ones: they add columns, fill
 * them from rows already stored, or replace triggers made before. Triggers keep the counters for
 * knowledge and conversation lists, so code that writes those tables does not have to bump them
 * itself.
 */
#include "chat/schema.hpp"

#include <array>
#include <string>

namespace corvana::server::chat {

namespace {

// Visitor conversations and what answers them. Session ids are 128 random bits in hex: the id is
// what lets a visitor's page reach its conversation, so it must not be guessable.
constexpr std::string_view conversation_tables = R"sql(
CREATE TABLE chat_sessions (
    id TEXT PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    client_id TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'ai' CHECK (status IN ('ai', 'waiting', 'active', 'closed')),
    customer_name TEXT NOT NULL DEFAULT '',
    customer_phone TEXT NOT NULL DEFAULT '',
    phone_verified INTEGER NOT NULL DEFAULT 0,
    lang TEXT NOT NULL DEFAULT 'zh',
    source TEXT NOT NULL DEFAULT '',
    landing_page TEXT NOT NULL DEFAULT '',
    referer TEXT NOT NULL DEFAULT '',
    utm_source TEXT NOT NULL DEFAULT '',
    utm_medium TEXT NOT NULL DEFAULT '',
    utm_campaign TEXT NOT NULL DEFAULT '',
    user_agent TEXT NOT NULL DEFAULT '',
    client_address TEXT NOT NULL DEFAULT '',
    bot_id INTEGER,
    agent_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    rating_star INTEGER CHECK (rating_star BETWEEN 1 AND 5),
    rating_note TEXT,
    rated_at INTEGER,
    summary TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    closed_at INTEGER
);
CREATE INDEX chat_sessions_by_tenant ON chat_sessions(tenant_id, status, updated_at);
CREATE INDEX chat_sessions_by_client ON chat_sessions(tenant_id, client_id);

-- Question-and-answer knowledge. `question` holds one or more phrasings, one per line.
CREATE TABLE knowledge_items (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    question TEXT NOT NULL,
    answer TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT '',
    attachment TEXT NOT NULL DEFAULT '',
    bot_id INTEGER,
    active INTEGER NOT NULL DEFAULT 1,
    hit_count INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX knowledge_items_by_tenant ON knowledge_items(tenant_id);

-- Bumped by every change of a tenant's knowledge that matters to answering, so that a search
-- index built from it knows when it is stale, whoever made the change.
CREATE TABLE knowledge_revisions (
    tenant_id INTEGER PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
    revision INTEGER NOT NULL
);
)sql";

// The revision of a tenant's knowledge follows every change to its entries.
constexpr std::string_view knowledge_revision_triggers = R"sql(
CREATE TRIGGER knowledge_items_added AFTER INSERT ON knowledge_items BEGIN
    INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (NEW.tenant_id, 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER knowledge_items_changed AFTER UPDATE OF question, answer, active, bot_id, tenant_id
    ON knowledge_items BEGIN
    INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (NEW.tenant_id, 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = revision + 1;
    INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (OLD.tenant_id, 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER knowledge_items_removed AFTER DELETE ON knowledge_items BEGIN
    INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (OLD.tenant_id, 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = revision + 1;
END;
)sql";

// The same counting for PostgreSQL, where a trigger calls a function. One function serves all
// three triggers and asks TG_OP which rows exist: an insert has only NEW, a delete only OLD. An
// update runs both branches, so an edit takes revision 4 to 6, and an entry moved to another
// tenant makes both tenants' indexes stale. The old value has to be written
// knowledge_revisions.revision, because the bare name would be ambiguous with the row proposed for
// insertion. UPDATE OF leaves hit_count out, so counting a hit does not bump. An AFTER trigger's
// result is ignored, hence NULL.
constexpr std::string_view knowledge_revision_triggers_postgresql = R"sql(
CREATE FUNCTION knowledge_items_bump_revision() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP <> 'DELETE' THEN
        INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (NEW.tenant_id, 1)
            ON CONFLICT (tenant_id) DO UPDATE SET revision = knowledge_revisions.revision + 1;
    END IF;
    IF TG_OP <> 'INSERT' THEN
        INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (OLD.tenant_id, 1)
            ON CONFLICT (tenant_id) DO UPDATE SET revision = knowledge_revisions.revision + 1;
    END IF;
    RETURN NULL;
END;
$$;
CREATE TRIGGER knowledge_items_added AFTER INSERT ON knowledge_items
    FOR EACH ROW EXECUTE FUNCTION knowledge_items_bump_revision();
CREATE TRIGGER knowledge_items_changed AFTER UPDATE OF question, answer, active, bot_id, tenant_id
    ON knowledge_items FOR EACH ROW EXECUTE FUNCTION knowledge_items_bump_revision();
CREATE TRIGGER knowledge_items_removed AFTER DELETE ON knowledge_items
    FOR EACH ROW EXECUTE FUNCTION knowledge_items_bump_revision();
)sql";

// Refers to chat_sessions and knowledge_items, so it has to follow conversation_tables. Deleting a
// conversation takes its messages and hand-over logs along, but a missed question stays with its
// session_id set to null, still open to be answered. Deleting a knowledge entry likewise only
// clears knowledge_id on the messages it answered; the index on that column spares a scan of the
// whole log for it. The index on session_id and id gives one conversation's messages in the order
// of their ids. A rule's threshold may be 0 or 1 themselves, and the default priority of 100 puts
// a new rule behind the built-in ones.
constexpr std::string_view handover_tables = R"sql(
-- Customer questions that no knowledge answered.
CREATE TABLE knowledge_misses (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    session_id TEXT REFERENCES chat_sessions(id) ON DELETE SET NULL,
    question TEXT NOT NULL,
    agent_answer TEXT NOT NULL DEFAULT '',
    llm_answer TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'pending',
    learned INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE INDEX knowledge_misses_by_tenant ON knowledge_misses(tenant_id, status);

-- The conversation log: every message with the knowledge entry that answered it, if any.
CREATE TABLE chat_messages (
    id INTEGER PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES chat_sessions(id) ON DELETE CASCADE,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    sender TEXT NOT NULL CHECK (sender IN ('customer', 'ai', 'agent', 'system')),
    agent_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    content TEXT NOT NULL DEFAULT '',
    media_type TEXT NOT NULL DEFAULT '',
    media_url TEXT NOT NULL DEFAULT '',
    file_name TEXT NOT NULL DEFAULT '',
    knowledge_id INTEGER REFERENCES knowledge_items(id) ON DELETE SET NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX chat_messages_by_session ON chat_messages(session_id, id);
CREATE INDEX chat_messages_by_knowledge ON chat_messages(knowledge_id);

-- Rules that hand a conversation from the bot to a human, tried in ascending priority. Keywords are
-- a JSON array of texts.
CREATE TABLE transfer_rules (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    rule_type TEXT NOT NULL,
    keywords TEXT NOT NULL DEFAULT '[]',
    threshold REAL NOT NULL DEFAULT 0.5 CHECK (threshold BETWEEN 0 AND 1),
    priority INTEGER NOT NULL DEFAULT 100,
    enabled INTEGER NOT NULL DEFAULT 1,
    builtin INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE INDEX transfer_rules_by_tenant ON transfer_rules(tenant_id, priority);

-- Every hand-over to a human: what triggered it and the conversation as it stood.
CREATE TABLE transfer_logs (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    session_id TEXT NOT NULL REFERENCES chat_sessions(id) ON DELETE CASCADE,
    trigger_type TEXT NOT NULL,
    trigger_detail TEXT NOT NULL DEFAULT '',
    context_snapshot TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL
);
CREATE INDEX transfer_logs_by_tenant ON transfer_logs(tenant_id, id);
)sql";

// The built-in rules every tenant starts with; they can be edited or disabled but not deleted.
constexpr std::string_view builtin_rules_trigger = R"sql(
CREATE TRIGGER tenants_get_builtin_transfer_rules AFTER INSERT ON tenants BEGIN
    INSERT INTO transfer_rules (tenant_id, name, rule_type, keywords, threshold, priority, builtin, created_at)
    VALUES
        (NEW.id, '紧急安全场景', 'emergency_safety',
         '["报警","救命","着火","起火","火灾","爆炸","触电","漏电","冒烟","受伤","流血","中毒","被盗","自杀","轻生"]',
         0.5, 1, 1, NEW.created_at),
        (NEW.id, '明确要求转人工', 'explicit_request',
         '["转人工","人工客服","人工服务","找人工","真人客服","人工"]', 0.5, 10, 1, NEW.created_at),
        (NEW.id, '负面情绪', 'negative_emotion',
         '["投诉","太差","很差","垃圾","生气","愤怒","气死","骗子","差评","举报","退钱","坑人","忍无可忍","态度恶劣"]',
         0.5, 20, 1, NEW.created_at);
END;
)sql";

// The same for PostgreSQL. The rules are inserted by the statement that adds the tenant, so a
// tenant never exists without them: if this insert fails, so does the tenant's. Lower priorities
// are tried first, so a message holding both "救命" and "投诉" meets the emergency rule (1) before the
// one for negative emotion (20); the gaps leave room for a tenant's own rules in between. The rows
// are written out three times, here, in the SQLite trigger and in the insert for existing tenants,
// and have to be changed together, or tenants would start with different rules.
constexpr std::string_view builtin_rules_trigger_postgresql = R"sql(
CREATE FUNCTION tenants_get_builtin_transfer_rules() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO transfer_rules (tenant_id, name, rule_type, keywords, threshold, priority, builtin, created_at)
    VALUES
        (NEW.id, '紧急安全场景', 'emergency_safety',
         '["报警","救命","着火","起火","火灾","爆炸","触电","漏电","冒烟","受伤","流血","中毒","被盗","自杀","轻生"]',
         0.5, 1, 1, NEW.created_at),
        (NEW.id, '明确要求转人工', 'explicit_request',
         '["转人工","人工客服","人工服务","找人工","真人客服","人工"]', 0.5, 10, 1, NEW.created_at),
        (NEW.id, '负面情绪', 'negative_emotion',
         '["投诉","太差","很差","垃圾","生气","愤怒","气死","骗子","差评","举报","退钱","坑人","忍无可忍","态度恶劣"]',
         0.5, 20, 1, NEW.created_at);
    RETURN NULL;
END;
$$;
CREATE TRIGGER tenants_get_builtin_transfer_rules AFTER INSERT ON tenants
    FOR EACH ROW EXECUTE FUNCTION tenants_get_builtin_transfer_rules();
)sql";

// The tenants that exist already get them too.
constexpr std::string_view builtin_rules_of_existing_tenants = R"sql(
INSERT INTO transfer_rules (tenant_id, name, rule_type, keywords, threshold, priority, builtin, created_at)
SELECT id, '紧急安全场景', 'emergency_safety',
       '["报警","救命","着火","起火","火灾","爆炸","触电","漏电","冒烟","受伤","流血","中毒","被盗","自杀","轻生"]',
       0.5, 1, 1, created_at FROM tenants;
INSERT INTO transfer_rules (tenant_id, name, rule_type, keywords, threshold, priority, builtin, created_at)
SELECT id, '明确要求转人工', 'explicit_request', '["转人工","人工客服","人工服务","找人工","真人客服","人工"]',
       0.5, 10, 1, created_at FROM tenants;
INSERT INTO transfer_rules (tenant_id, name, rule_type, keywords, threshold, priority, builtin, created_at)
SELECT id, '负面情绪', 'negative_emotion',
       '["投诉","太差","很差","垃圾","生气","愤怒","气死","骗子","差评","举报","退钱","坑人","忍无可忍","态度恶劣"]',
       0.5, 20, 1, created_at FROM tenants;
)sql";

// What the agents' desk keeps on conversations: when one entered the queue, what its agent has
// read, live translation and the original of a translated message; indexes for the desk's lists.
constexpr std::string_view desk_columns = R"sql(
ALTER TABLE chat_sessions ADD COLUMN queued_at INTEGER;
ALTER TABLE chat_sessions ADD COLUMN agent_read_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chat_sessions ADD COLUMN translate_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chat_sessions ADD COLUMN translate_lang TEXT NOT NULL DEFAULT 'en';
CREATE INDEX chat_sessions_by_agent ON chat_sessions(agent_id, status);
CREATE INDEX transfer_logs_by_session ON transfer_logs(session_id, id);
UPDATE chat_sessions SET queued_at = updated_at WHERE status = 'waiting';

ALTER TABLE chat_messages ADD COLUMN content_original TEXT NOT NULL DEFAULT '';
CREATE INDEX chat_sessions_by_phone ON chat_sessions(tenant_id, customer_phone);
)sql";

// What the visitor has read of the agents' messages: the rest is sent again when its page
// reconnects. Conversations from before are taken as read.
constexpr std::string_view visitor_read_column = R"sql(
ALTER TABLE chat_sessions ADD COLUMN visitor_read_id INTEGER NOT NULL DEFAULT 0;
UPDATE chat_sessions SET visitor_read_id =
    (SELECT COALESCE(MAX(m.id), 0) FROM chat_messages m WHERE m.session_id = chat_sessions.id);
)sql";

// What produced each automatic answer (knowledge, model or fallback, for which bot, by which model),
// the words a visitor's message was flagged for, and the chat settings under the names the console
// edits them by.
constexpr std::string_view answer_provenance = R"sql(
ALTER TABLE chat_messages ADD COLUMN answered_by TEXT NOT NULL DEFAULT '';
ALTER TABLE chat_messages ADD COLUMN bot_id INTEGER;
ALTER TABLE chat_messages ADD COLUMN model TEXT NOT NULL DEFAULT '';
ALTER TABLE chat_messages ADD COLUMN flagged_words TEXT NOT NULL DEFAULT '[]';
UPDATE chat_messages SET answered_by = 'knowledge' WHERE sender = 'ai' AND knowledge_id IS NOT NULL;
UPDATE tenant_settings SET key = 'welcome_zh' WHERE key = 'chat.welcome';
UPDATE tenant_settings SET key = 'welcome_en' WHERE key = 'chat.welcome_en';
UPDATE tenant_settings SET key = 'fallback_zh' WHERE key = 'chat.fallback';
UPDATE tenant_settings SET key = 'fallback_en' WHERE key = 'chat.fallback_en';
)sql";

// Quick questions were a JSON array; the console keeps them one per line.
constexpr std::string_view quick_questions_as_lines = R"sql(
INSERT INTO tenant_settings (tenant_id, key, value, updated_at)
SELECT s.tenant_id, 'quick_questions_zh',
       COALESCE((SELECT group_concat(j.value, char(10)) FROM json_each(s.value) j), ''), s.updated_at
FROM tenant_settings s WHERE s.key = 'chat.quick_questions' AND json_valid(s.value);
DELETE FROM tenant_settings WHERE key = 'chat.quick_questions';
)sql";

// PostgreSQL's form of the same move. WITH ORDINALITY numbers the array's elements and the
// aggregate sorts by that number, since without an ORDER BY the order of the lines would not be
// guaranteed: ["价格","发货"] becomes 价格, a line break, 发货. The raw C++ string passes the backslash
// and n on unchanged, and the E prefix makes PostgreSQL read them as a line break. An empty array
// has nothing to aggregate and gives NULL, which COALESCE turns into an empty text. The old rows
// are deleted last because the insert reads them.
constexpr std::string_view quick_questions_as_lines_postgresql = R"sql(
INSERT INTO tenant_settings (tenant_id, key, value, updated_at)
SELECT s.tenant_id, 'quick_questions_zh',
       COALESCE((SELECT string_agg(j.value, E'\n' ORDER BY j.ordinality)
                 FROM json_array_elements_text(s.value::json) WITH ORDINALITY j), ''), s.updated_at
FROM tenant_settings s WHERE s.key = 'chat.quick_questions';
DELETE FROM tenant_settings WHERE key = 'chat.quick_questions';
)sql";

// Which entries changed at which revision of their tenant's knowledge, one row per entry: a search
// index at revision r brings itself up to date by re-reading the entries changed after r. The
// revision triggers note the entry along with the bump.
constexpr std::string_view knowledge_changes_table = R"sql(
CREATE TABLE knowledge_changes (
    tenant_id INTEGER NOT NULL,
    item_id INTEGER NOT NULL,
    revision INTEGER NOT NULL,
    PRIMARY KEY (tenant_id, item_id)
);
CREATE INDEX knowledge_changes_by_revision ON knowledge_changes(tenant_id, revision);
-- An agent's reply looks up the questions the bot missed in that conversation.
CREATE INDEX knowledge_misses_by_session ON knowledge_misses(session_id);
)sql";

// Replaces the SQLite triggers of version 2 under their old names, so those have to be dropped
// first. The order inside each trigger matters: the bump comes first, then the new revision is
// read back and noted for the entry. With the tenant at 7, editing entry 12 makes it 8 and notes
// 12 at 8; another edit moves the same row to 9, so an index at 7 or at 8 still finds it. A
// deleted entry keeps its row, as the table has no foreign key to knowledge_items. The WHERE also
// stops SQLite from reading ON CONFLICT as a join condition.
constexpr std::string_view knowledge_change_triggers = R"sql(
DROP TRIGGER knowledge_items_added;
DROP TRIGGER knowledge_items_changed;
DROP TRIGGER knowledge_items_removed;
CREATE TRIGGER knowledge_items_added AFTER INSERT ON knowledge_items BEGIN
    INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (NEW.tenant_id, 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = revision + 1;
    INSERT INTO knowledge_changes (tenant_id, item_id, revision)
        SELECT tenant_id, NEW.id, revision FROM knowledge_revisions WHERE tenant_id = NEW.tenant_id
        ON CONFLICT (tenant_id, item_id) DO UPDATE SET revision = excluded.revision;
END;
CREATE TRIGGER knowledge_items_changed AFTER UPDATE OF question, answer, active, bot_id
    ON knowledge_items BEGIN
    INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (NEW.tenant_id, 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = revision + 1;
    INSERT INTO knowledge_changes (tenant_id, item_id, revision)
        SELECT tenant_id, NEW.id, revision FROM knowledge_revisions WHERE tenant_id = NEW.tenant_id
        ON CONFLICT (tenant_id, item_id) DO UPDATE SET revision = excluded.revision;
END;
CREATE TRIGGER knowledge_items_removed AFTER DELETE ON knowledge_items BEGIN
    INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (OLD.tenant_id, 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = revision + 1;
    INSERT INTO knowledge_changes (tenant_id, item_id, revision)
        SELECT tenant_id, OLD.id, revision FROM knowledge_revisions WHERE tenant_id = OLD.tenant_id
        ON CONFLICT (tenant_id, item_id) DO UPDATE SET revision = excluded.revision;
END;
)sql";

// Only the function is replaced; the three triggers of version 2 stay attached to it and need no
// dropping. Each change now bumps once, for the new row or, on a delete, the old one, so an edit
// takes revision 4 to 5. RETURNING yields the value this very statement wrote, 1 for a tenant's
// first change, and the entry is noted under it. The upsert keeps the tenant's revision row locked
// until the transaction ends, so changes to one tenant's knowledge commit in the order of their
// revisions, and a reader that sees 9 has not missed an uncommitted 8.
constexpr std::string_view knowledge_change_triggers_postgresql = R"sql(
CREATE OR REPLACE FUNCTION knowledge_items_bump_revision() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    changed RECORD;
    bumped BIGINT;
BEGIN
    IF TG_OP = 'DELETE' THEN changed := OLD; ELSE changed := NEW; END IF;
    INSERT INTO knowledge_revisions (tenant_id, revision) VALUES (changed.tenant_id, 1)
        ON CONFLICT (tenant_id) DO UPDATE SET revision = knowledge_revisions.revision + 1
        RETURNING revision INTO bumped;
    INSERT INTO knowledge_changes (tenant_id, item_id, revision) VALUES (changed.tenant_id, changed.id, bumped)
        ON CONFLICT (tenant_id, item_id) DO UPDATE SET revision = excluded.revision;
    RETURN NULL;
END;
$$;
)sql";

// What an agent's conversation list shows comes from these three tables: every row written there
// bumps the tenant's list revision in the same transaction, so that a desk asking again learns that
// nothing changed without the list being built, on every node over the database. The revision
// starts at a random value (and only grows), so that a tag from another database never matches.
// SQLite's writers take turns and keep one row per tenant; PostgreSQL's writers spread over sixteen
// rows by conversation, bumped at commit, so that writers in different conversations of a tenant
// rarely wait for or lose to each other; the revision is the sum.
constexpr std::string_view list_revisions_table = R"sql(
CREATE TABLE conversation_list_revisions (
    tenant_id INTEGER NOT NULL,
    shard INTEGER NOT NULL,
    revision INTEGER NOT NULL,
    PRIMARY KEY (tenant_id, shard)
);
)sql";

// The mask keeps four bits of the hash, so the slot is 0 to 15 even when the hash is negative. A
// setting named after tenant and slot marks the bump as done: storing a message and updating its
// conversation touch two tables but the same slot, and bump once. Set as local, the mark ends with
// the transaction; while unset it reads as null or empty, neither of which equals '1'. Being
// deferred, the triggers run at commit, so the counter's row is locked only briefly. A slot starts
// between 1 and 1073741823, so the sum of sixteen can outgrow 32 bits.
constexpr std::string_view list_revision_triggers_postgresql = R"sql(
CREATE FUNCTION conversation_list_bump_revision() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    changed RECORD;
    conversation TEXT;
    slot INTEGER;
    bumped TEXT;
BEGIN
    IF TG_OP = 'DELETE' THEN changed := OLD; ELSE changed := NEW; END IF;
    IF TG_TABLE_NAME = 'chat_sessions' THEN
        conversation := changed.id;
    ELSE
        conversation := changed.session_id;
    END IF;
    slot := hashtext(conversation) & 15;
    -- Once per row of revisions and transaction: the commit shows all its changes at once.
    bumped := 'corvana.list_bumped_' || changed.tenant_id || '_' || slot;
    IF current_setting(bumped, true) = '1' THEN
        RETURN NULL;
    END IF;
    PERFORM set_config(bumped, '1', true);
    INSERT INTO conversation_list_revisions (tenant_id, shard, revision)
        VALUES (changed.tenant_id, slot, floor(random() * 1073741823)::bigint + 1)
        ON CONFLICT (tenant_id, shard) DO UPDATE SET revision = conversation_list_revisions.revision + 1;
    RETURN NULL;
END;
$$;
CREATE CONSTRAINT TRIGGER chat_sessions_listed AFTER INSERT OR UPDATE OR DELETE ON chat_sessions
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION conversation_list_bump_revision();
CREATE CONSTRAINT TRIGGER chat_messages_listed AFTER INSERT OR UPDATE OR DELETE ON chat_messages
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION conversation_list_bump_revision();
CREATE CONSTRAINT TRIGGER transfer_logs_listed AFTER INSERT OR UPDATE OR DELETE ON transfer_logs
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION conversation_list_bump_revision();
)sql";

// What an agent's list shows of a conversation besides the row itself, kept on the row so that the
// list reads one table: its latest message (as stored: text, media type, file name), how many of the
// visitor's messages came after the agents' read mark, and whether it was ever handed over. The
// writers of messages, read marks and hand-overs keep them (chat_store.cpp); here they are filled in
// for the conversations that exist.
constexpr std::string_view listed_columns = R"sql(
ALTER TABLE chat_sessions ADD COLUMN last_content TEXT NOT NULL DEFAULT '';
ALTER TABLE chat_sessions ADD COLUMN last_media_type TEXT NOT NULL DEFAULT '';
ALTER TABLE chat_sessions ADD COLUMN last_file_name TEXT NOT NULL DEFAULT '';
ALTER TABLE chat_sessions ADD COLUMN agent_unread INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chat_sessions ADD COLUMN transferred INTEGER NOT NULL DEFAULT 0;
UPDATE chat_sessions SET (last_content, last_media_type, last_file_name) =
    (SELECT m.content, m.media_type, m.file_name FROM chat_messages m
     WHERE m.session_id = chat_sessions.id ORDER BY m.id DESC LIMIT 1)
    WHERE EXISTS (SELECT 1 FROM chat_messages m WHERE m.session_id = chat_sessions.id);
UPDATE chat_sessions SET
    agent_unread = (SELECT COUNT(*) FROM chat_messages m WHERE m.session_id = chat_sessions.id
                    AND m.sender = 'customer' AND m.id > chat_sessions.agent_read_id),
    transferred = CASE WHEN EXISTS (SELECT 1 FROM transfer_logs t WHERE t.session_id = chat_sessions.id)
                  THEN 1 ELSE 0 END;
)sql";

// The tables whose changes show in an agent's list, for the generated SQLite triggers. The
// PostgreSQL triggers name the same three by hand, so a table added here has to be added there as
// well. It needs a tenant_id column, which both dialects read from the changed row, and for
// PostgreSQL a session_id to choose the slot by.
constexpr std::array listed_tables =
    std::to_array<std::string_view>({"chat_sessions", "chat_messages", "transfer_logs"});

} // namespace

// Both lists are function-local statics: they are built once, on the first call, and the language
// makes concurrent first calls wait for that. Later calls return the same pieces.
std::span<const store::SchemaPiece> schema() {
    // Declared before the pieces, which take it in, and static so that the text lasts as long as
    // they do. SQLite's random() may be negative or very large; the mask keeps its low 30 bits, so
    // a tenant's first revision lies between 1 and 1073741824. The shard is always 0, which gives
    // the one row per tenant. Nothing here holds back repeated bumps: a transaction that stores a
    // message and updates its conversation raises the revision by two, which does no harm, since a
    // desk only needs to see that the number differs.
    static const std::string list_revision_triggers = store::sqlite_triggers_on_every_change(
        listed_tables, "listed",
        "INSERT INTO conversation_list_revisions (tenant_id, shard, revision)"
        " VALUES (ROW.tenant_id, 0, (random() & 1073741823) + 1)"
        " ON CONFLICT (tenant_id, shard) DO UPDATE SET revision = revision + 1;");
    // Listed in ascending version and, within a version, in the order the statements depend on
    // each other: transfer_rules has to exist before the built-in rules are inserted for existing
    // tenants, and knowledge_changes and the list revisions come before the triggers that write to
    // them. A new tenant gets its rules from the trigger and an earlier one from the insert that
    // follows, so none gets them twice. Version 11 counts unread messages against agent_read_id,
    // which version 3 added. A piece tagged with a dialect has a partner of the same version for
    // the other, and the two should be kept equal in effect.
    static const std::array pieces{
        store::SchemaPiece{2, conversation_tables},
        store::SchemaPiece{2, knowledge_revision_triggers, store::Dialect::sqlite},
        store::SchemaPiece{2, knowledge_revision_triggers_postgresql, store::Dialect::postgresql},
        store::SchemaPiece{2, handover_tables},
        store::SchemaPiece{2, builtin_rules_trigger, store::Dialect::sqlite},
        store::SchemaPiece{2, builtin_rules_trigger_postgresql, store::Dialect::postgresql},
        store::SchemaPiece{2, builtin_rules_of_existing_tenants},
        store::SchemaPiece{3, desk_columns},
        store::SchemaPiece{6, visitor_read_column},
        store::SchemaPiece{7, answer_provenance},
        store::SchemaPiece{7, quick_questions_as_lines, store::Dialect::sqlite},
        store::SchemaPiece{7, quick_questions_as_lines_postgresql, store::Dialect::postgresql},
        store::SchemaPiece{8, knowledge_changes_table},
        store::SchemaPiece{8, knowledge_change_triggers, store::Dialect::sqlite},
        store::SchemaPiece{8, knowledge_change_triggers_postgresql, store::Dialect::postgresql},
        store::SchemaPiece{10, list_revisions_table},
        store::SchemaPiece{10, list_revision_triggers, store::Dialect::sqlite},
        store::SchemaPiece{10, list_revision_triggers_postgresql, store::Dialect::postgresql},
        store::SchemaPiece{11, listed_columns},
    };
    // The span only points into the static array, so it stays valid after the return; over an
    // ordinary local array it would dangle.
    return pieces;
}

} // namespace corvana::server::chat
