/*
 * Keeps in-memory search indexes in step with the knowledge tables, and adds, counts and lists
 * entries in those tables. KnowledgeBase::index finds the slot for a tenant and bot, compares its
 * revision with the tenant's in the database and, when it is behind, loads the entries in full or
 * applies just the changes. insert_knowledge touches no index: a new entry shows up through the
 * revision at the next call of index. The bus-like split of locks is mutex_ for the map of slots
 * and a slot's own lock for its index and revision.
 */
#include "chat/knowledge_base.hpp"

namespace corvana::server::chat {

namespace {

// A tenant without a row gives 0, which is still above the -1 of a slot never loaded, so its index
// is loaded once and then left alone.
std::int64_t revision_of(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db, "SELECT revision FROM knowledge_revisions WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    return select.step() ? select.column_int(0) : 0;
}

// Null selects the global entries. The queries compare with IS NOT DISTINCT FROM because = is
// never true for null.
void bind_bot(store::Statement& statement, int index, std::optional<std::int64_t> bot) {
    if (bot) {
        statement.bind(index, *bot);
    } else {
        statement.bind_null(index);
    }
}

// The order by id matters: the index numbers entries as they arrive and settles equal scores by
// that number, so the lower id wins after a full load.
void load_all(store::Database& db, auth::TenantId tenant, std::optional<std::int64_t> bot,
              KnowledgeIndex& index) {
    store::Statement select{db, "SELECT id, question, answer FROM knowledge_items"
                                " WHERE tenant_id = ?1 AND active = 1"
                                " AND bot_id IS NOT DISTINCT FROM ?2 ORDER BY id"};
    select.bind(1, tenant.value);
    bind_bot(select, 2, bot);
    while (select.step()) {
        index.upsert({select.column_int(0), select.column_text(1), select.column_text(2)});
    }
}

// The entries changed after `revision`: each is put in again as it is now, or taken out when it is
// gone, disabled or no longer in this index's scope.
void apply_changes(store::Database& db, auth::TenantId tenant, std::optional<std::int64_t> bot,
                   std::int64_t revision, KnowledgeIndex& index) {
    // The tests on active and bot_id belong to the join. In the WHERE clause they would discard
    // the row of a disabled or moved entry, and the index would keep it; here that row arrives
    // with a null k.id.
    store::Statement select{db, "SELECT c.item_id, k.id, k.question, k.answer FROM knowledge_changes c"
                                " LEFT JOIN knowledge_items k ON k.id = c.item_id AND k.active = 1"
                                " AND k.bot_id IS NOT DISTINCT FROM ?3"
                                " WHERE c.tenant_id = ?1 AND c.revision > ?2 ORDER BY c.item_id"};
    select.bind(1, tenant.value).bind(2, revision);
    bind_bot(select, 3, bot);
    while (select.step()) {
        if (select.column_is_null(1)) {
            // Also reached for entries of other bots, which this index never held; removing an
            // unknown id does nothing.
            index.remove(select.column_int(0));
        } else {
            index.upsert({select.column_int(1), select.column_text(2), select.column_text(3)});
        }
    }
}

} // namespace

std::shared_ptr<KnowledgeBase::Slot> KnowledgeBase::slot_of(const Key& key) {
    const std::scoped_lock lock{mutex_};
    if (const auto found = slots_.find(key); found != slots_.end()) {
        return found->second;
    }
    if (slots_.size() >= max_indexes_) {
        // begin() is the lowest tenant and bot, not the least recently used. A View on the erased
        // slot still owns it through its shared pointer.
        slots_.erase(slots_.begin()); // bounded: some other tenant loads again on its next question
    }
    return slots_.emplace(key, std::make_shared<Slot>()).first->second;
}

KnowledgeBase::View KnowledgeBase::index(store::Database& db, auth::TenantId tenant,
                                         std::optional<std::int64_t> bot) {
    const auto slot = slot_of({tenant.value, bot.value_or(0)});
    // Read before the entries: a change landing in between is then merely applied again next time.
    // Read afterwards, the revision could cover a change that the index never saw.
    const auto revision = revision_of(db, tenant);
    View view{slot};
    if (slot->revision >= revision) {
        return view;
    }
    // A shared lock cannot be upgraded, and waiting for the exclusive one while holding it would
    // never end. Another thread may catch up in the gap, so the revision is tested again below.
    view.reading_.unlock();
    {
        const std::unique_lock writing{slot->lock};
        if (slot->revision < 0) {
            load_all(db, tenant, bot, slot->index);
            slot->revision = revision;
        } else if (slot->revision < revision) {
            apply_changes(db, tenant, bot, slot->revision, slot->index);
            slot->revision = revision;
        }
    }
    view.reading_.lock();
    return view;
}

std::int64_t insert_knowledge(store::Database& db, auth::TenantId tenant, const NewKnowledge& item,
                              std::int64_t now) {
    store::Statement insert{
        db, "INSERT INTO knowledge_items (tenant_id, question, answer, category, attachment, bot_id, active,"
            " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant.value).bind(2, item.question).bind(3, item.answer).bind(4, item.category);
    // An entry without an answer is stored as inactive, which keeps it out of load_all and
    // popular_questions.
    insert.bind(5, item.attachment).bind(6, item.bot_id).bind(7, std::int64_t{item.answer.empty() ? 0 : 1});
    insert.bind(8, now).bind(9, now);
    return insert.returned_id();
}

// Disabled entries count too. count(*) yields a row even when there are none, so the result of
// step() needs no test.
std::int64_t count_knowledge(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db, "SELECT count(*) FROM knowledge_items WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    select.step();
    return select.column_int(0);
}

std::vector<std::string> popular_questions(store::Database& db, auth::TenantId tenant, int limit) {
    store::Statement select{db, "SELECT question FROM knowledge_items WHERE tenant_id = ? AND active = 1"
                                " AND bot_id IS NULL ORDER BY hit_count DESC, id LIMIT ?"};
    select.bind(1, tenant.value).bind(2, limit);
    std::vector<std::string> questions;
    while (select.step()) {
        auto question = select.column_text(0);
        // Further lines are other phrasings: "Opening hours \r\nWhen are you open" gives "Opening
        // hours". An entry whose first line is blank is left out after the limit has been applied,
        // so fewer than limit may come back.
        question = question.substr(0, question.find('\n'));
        while (!question.empty() && (question.back() == '\r' || question.back() == ' ')) {
            question.pop_back();
        }
        if (!question.empty()) {
            questions.push_back(std::move(question));
        }
    }
    return questions;
}

} // namespace corvana::server::chat
