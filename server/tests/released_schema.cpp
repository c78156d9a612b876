/*
 * Holds a database schema as four numbered SQL scripts and hands them out as one read-only list;
 * nothing here runs the SQL. The order matters, because later scripts build on earlier ones. The
 * conversations script refers to tenants and users and gives tenants that already exist their
 * built-in transfer rules. The desk script adds columns to the chat tables and fills `queued_at`
 * for waiting sessions from existing rows. The audit script refers to no other table.
 */
#include "released_schema.hpp"

#include <array>

namespace corvana::server::testing {

namespace {

// Times are Unix seconds (INTEGER). A platform user (role superadmin) is the only kind without a
// tenant.
constexpr std::string_view accounts_schema = R"sql(
CREATE TABLE tenants (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'enabled',
    created_at INTEGER NOT NULL
);

CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER REFERENCES tenants(id) ON DELETE CASCADE,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('agent', 'admin', 'superadmin')),
    nickname TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    last_login_at INTEGER,
    CHECK ((role = 'superadmin') = (tenant_id IS NULL))
);
CREATE INDEX users_by_tenant ON users(tenant_id);

-- Sign-in tokens, known only by their SHA-256 digest.
CREATE TABLE tokens (
    id INTEGER PRIMARY KEY,
    token_hash BLOB NOT NULL UNIQUE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX tokens_by_user ON tokens(user_id);
)sql";

// Visitor conversations and what answers them. Session ids are 128 random bits in hex: the id is
// what lets a visitor's page reach its conversation, so it must not be guessable.
constexpr std::string_view conversations_schema = R"sql(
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

-- Each tenant's settings, one value (text, often JSON) per key.
CREATE TABLE tenant_settings (
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (tenant_id, key)
) WITHOUT ROWID;

-- The built-in rules every tenant starts with; they can be edited or disabled but not deleted.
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

// The agents' desk: when a conversation entered the queue, what its agent has read, live
// translation, the agents' presence and skills, the tenant's quick replies, and tickets.
constexpr std::string_view desk_schema = R"sql(
ALTER TABLE chat_sessions ADD COLUMN queued_at INTEGER;
ALTER TABLE chat_sessions ADD COLUMN agent_read_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chat_sessions ADD COLUMN translate_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chat_sessions ADD COLUMN translate_lang TEXT NOT NULL DEFAULT 'en';
CREATE INDEX chat_sessions_by_agent ON chat_sessions(agent_id, status);
CREATE INDEX transfer_logs_by_session ON transfer_logs(session_id, id);
UPDATE chat_sessions SET queued_at = updated_at WHERE status = 'waiting';

ALTER TABLE chat_messages ADD COLUMN content_original TEXT NOT NULL DEFAULT '';

CREATE TABLE agent_presence (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    status TEXT NOT NULL DEFAULT 'online'
        CHECK (status IN ('online', 'busy', 'break', 'summary', 'offline')),
    skills TEXT NOT NULL DEFAULT '[]',
    updated_at INTEGER NOT NULL
);

CREATE TABLE quick_replies (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    category TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0 CHECK (sort BETWEEN 0 AND 9999),
    active INTEGER NOT NULL DEFAULT 1,
    usage_count INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX quick_replies_by_tenant ON quick_replies(tenant_id, sort, id);

CREATE INDEX chat_sessions_by_phone ON chat_sessions(tenant_id, customer_phone);

-- Customer problems followed up after (or without) a conversation, with a log of every step.
CREATE TABLE tickets (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    content TEXT NOT NULL DEFAULT '',
    customer_name TEXT NOT NULL DEFAULT '',
    customer_phone TEXT NOT NULL DEFAULT '',
    priority TEXT NOT NULL DEFAULT 'normal' CHECK (priority IN ('low', 'normal', 'high', 'urgent')),
    status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'processing', 'resolved', 'closed')),
    assignee_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    session_id TEXT REFERENCES chat_sessions(id) ON DELETE SET NULL,
    sla_due_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX tickets_by_tenant ON tickets(tenant_id, status, id);
CREATE INDEX tickets_by_phone ON tickets(tenant_id, customer_phone);
CREATE INDEX tickets_by_session ON tickets(session_id);
CREATE TABLE ticket_logs (
    id INTEGER PRIMARY KEY,
    ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
    action TEXT NOT NULL,
    operator_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    note TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX ticket_logs_by_ticket ON ticket_logs(ticket_id, id);
)sql";

// The operation audit trail: who changed what through the console, and every sign-in. Entries are
// append-only, which the triggers enforce for any writer. The tenant and user ids are plain history
// without foreign keys: a cascade or SET NULL from tenants or users would be an UPDATE or DELETE
// here that the triggers refuse, so removing a tenant or user would fail; and the trail should keep
// naming who acted after they are gone.
constexpr std::string_view audit_schema = R"sql(
CREATE TABLE audit_logs (
    id INTEGER PRIMARY KEY,
    tenant_id INTEGER,
    user_id INTEGER,
    username TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL DEFAULT '',
    module TEXT NOT NULL,
    action TEXT NOT NULL CHECK (action IN ('create', 'update', 'delete', 'login', 'register', 'other')),
    detail TEXT NOT NULL DEFAULT '',
    path TEXT NOT NULL DEFAULT '',
    ip TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX audit_logs_by_tenant ON audit_logs(tenant_id, id);
CREATE TRIGGER audit_logs_no_update BEFORE UPDATE ON audit_logs BEGIN
    SELECT RAISE(ABORT, 'audit entries are append-only');
END;
CREATE TRIGGER audit_logs_no_delete BEFORE DELETE ON audit_logs BEGIN
    SELECT RAISE(ABORT, 'audit entries are append-only');
END;
)sql";

// The numbers rise from 1 to 4 in the order the scripts must run. Run before step 2, step 3 would
// fail on its first ALTER TABLE, since chat_sessions would not exist. Step 2 serves old and new
// tenants alike: its INSERT ... SELECT statements add three rules to each existing tenant, so two
// tenants get six, and its trigger adds the same three to each tenant inserted later. Running a
// script twice fails, because its CREATE TABLE statements have no IF NOT EXISTS. The array's
// element type and length are deduced from the list, so another entry needs no count changed.
constexpr std::array released{
    store::SchemaPiece{1, accounts_schema},
    store::SchemaPiece{2, conversations_schema},
    store::SchemaPiece{3, desk_schema},
    store::SchemaPiece{4, audit_schema},
};

} // namespace

// Returns a view and copies nothing. The array is a namespace-scope constant that lasts as long as
// the program, so the span may be kept, and its const elements cannot be changed through it. The
// array itself is in an unnamed namespace, so other source files reach it through this function.
// The span follows the array's order, so its first two elements are the accounts and conversations
// scripts, which together make a database as it stood before the desk tables.
std::span<const store::SchemaPiece> released_schema_steps() {
    return released;
}

} // namespace corvana::server::testing
