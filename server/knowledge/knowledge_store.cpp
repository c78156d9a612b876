/*
 * Reads and writes a tenant's knowledge entries and missed questions through SQL bound to the
 * tenant's id. Single entries are listed, changed and deleted directly, while batches and resolved
 * misses pass the quota check first and are then inserted through the chat module. Batches also
 * compare question keys with what is stored, so a known phrasing is not added again. No
 * transaction is opened here, so a caller that needs several writes to stand or fall together has
 * to hold one.
 */
#include "knowledge/knowledge_store.hpp"

#include "domain_error.hpp"
#include "knowledge/question_key.hpp"

#include <algorithm>

namespace corvana::server::knowledge {

namespace {

// item_of reads these columns by position, so a change in their order or number has to be made in
// both places.
constexpr const char* item_columns = "id, question, answer, category, attachment, bot_id, active, hit_count";

KnowledgeItem item_of(const store::Statement& row) {
    return {row.column_int(0),  row.column_text(1),         row.column_text(2),     row.column_text(3),
            row.column_text(4), row.column_optional_int(5), row.column_int(6) != 0, row.column_int(7)};
}

// Collects the key of each phrasing of each entry, inactive ones included, so a disabled entry
// still keeps its question from being added a second time.
std::unordered_set<std::string> known_question_keys(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db, "SELECT question FROM knowledge_items WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    std::unordered_set<std::string> keys;
    while (select.step()) {
        for (auto& key : question_keys(select.column_text(0))) {
            keys.insert(std::move(key));
        }
    }
    return keys;
}

} // namespace

std::vector<KnowledgeItem> all_knowledge(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db, std::string("SELECT ") + item_columns +
                                    " FROM knowledge_items WHERE tenant_id = ? ORDER BY id DESC"};
    select.bind(1, tenant.value);
    std::vector<KnowledgeItem> items;
    while (select.step()) {
        items.push_back(item_of(select));
    }
    return items;
}

std::vector<std::string> active_questions(store::Database& db, auth::TenantId tenant, int limit) {
    store::Statement select{db, "SELECT question FROM knowledge_items WHERE tenant_id = ? AND active = 1"
                                " ORDER BY id DESC LIMIT ?"};
    select.bind(1, tenant.value).bind(2, limit);
    std::vector<std::string> questions;
    while (select.step()) {
        questions.push_back(select.column_text(0));
    }
    return questions;
}

// The tenant is part of the condition, so another tenant's entry gives nullopt just as an unknown
// id does.
std::optional<KnowledgeItem> find_knowledge(store::Database& db, auth::TenantId tenant, std::int64_t id) {
    store::Statement select{db, std::string("SELECT ") + item_columns +
                                    " FROM knowledge_items WHERE id = ? AND tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    return select.step() ? std::optional(item_of(select)) : std::nullopt;
}

// Overwrites question, answer, category, attachment and bot together, so the caller passes the
// complete entry, unchanged fields included; an empty text replaces the stored one. The hit count
// is left as it is.
bool update_knowledge(store::Database& db, auth::TenantId tenant, std::int64_t id,
                      const chat::NewKnowledge& item, std::optional<bool> active, std::int64_t now) {
    store::Statement update{
        db, "UPDATE knowledge_items SET question = ?, answer = ?, category = ?, attachment = ?,"
            " bot_id = ?, active = COALESCE(?, active), updated_at = ?"
            " WHERE id = ? AND tenant_id = ?"};
    update.bind(1, item.question).bind(2, item.answer).bind(3, item.category).bind(4, item.attachment);
    update.bind(5, item.bot_id);
    if (active) {
        update.bind(6, std::int64_t{*active ? 1 : 0});
    } else {
        // A null parameter makes COALESCE fall back to the column's present value, which leaves
        // the state unchanged.
        update.bind_null(6);
    }
    update.bind(7, now).bind(8, id).bind(9, tenant.value);
    update.run();
    // The count belongs to the latest write on this connection, so it is read before another
    // statement runs.
    return db.changes() == 1;
}

bool delete_knowledge(store::Database& db, auth::TenantId tenant, std::int64_t id) {
    store::Statement remove{db, "DELETE FROM knowledge_items WHERE id = ? AND tenant_id = ?"};
    remove.bind(1, id).bind(2, tenant.value);
    remove.run();
    return db.changes() == 1;
}

void check_knowledge_quota(store::Database& db, auth::TenantId tenant, std::int64_t adding) {
    // Reaching the quota exactly is allowed: 99,999 entries plus 1 passes, plus 2 throws. Adding
    // nothing passes even for a tenant already at the limit, so a batch of known questions does
    // not fail.
    if (adding > 0 && chat::count_knowledge(db, tenant) + adding > knowledge_quota) {
        throw DomainError(Failure::forbidden, "知识条目已达上限（" + std::to_string(knowledge_quota) +
                                                  " 条），请删除不用的条目后再添加");
    }
}

// Works in two passes: the first picks the new items, the second inserts them once the quota has
// been checked for their number. A batch that would pass the quota therefore throws before
// anything is written.
BatchResult add_new_knowledge(store::Database& db, auth::TenantId tenant,
                              const std::vector<chat::NewKnowledge>& items, std::int64_t now) {
    auto known = known_question_keys(db, tenant);
    std::vector<const chat::NewKnowledge*> fresh;
    for (const auto& item : items) {
        const auto keys = question_keys(item.question);
        // One known phrasing is enough to skip the whole item, its new phrasings included. An item
        // without a key, such as one made only of punctuation, is skipped too.
        const bool repeated = keys.empty() || std::ranges::any_of(keys, [&](const std::string& key) {
                                  return known.contains(key);
                              });
        if (repeated) {
            continue;
        }
        // Only accepted items add their keys. If "A" is stored, an item with lines "A" and "B" is
        // skipped, and a later item "B" is still added.
        known.insert(keys.begin(), keys.end());
        // Points into the caller's vector, which stays unchanged for the whole call, so no entry
        // is copied.
        fresh.push_back(&item);
    }
    check_knowledge_quota(db, tenant, static_cast<std::int64_t>(fresh.size()));
    for (const auto* item : fresh) {
        chat::insert_knowledge(db, tenant, *item, now);
    }
    const auto imported = static_cast<std::int64_t>(fresh.size());
    // Ten items of which four are new give 4 imported and 6 skipped.
    return {imported, static_cast<std::int64_t>(items.size()) - imported};
}

// Handled questions are returned along with pending ones; the status tells them apart.
std::vector<MissedQuestion> missed_questions(store::Database& db, auth::TenantId tenant, int limit) {
    store::Statement select{db, "SELECT id, question, agent_answer, llm_answer, created_at, status, learned"
                                " FROM knowledge_misses WHERE tenant_id = ? ORDER BY id DESC LIMIT ?"};
    select.bind(1, tenant.value).bind(2, limit);
    std::vector<MissedQuestion> misses;
    while (select.step()) {
        misses.push_back({select.column_int(0), select.column_text(1), select.column_text(2),
                          select.column_text(3), select.column_int(4), select.column_text(5),
                          select.column_int(6) != 0});
    }
    return misses;
}

std::int64_t resolve_missed_question(store::Database& db, auth::TenantId tenant, std::int64_t id,
                                     std::int64_t now) {
    store::Statement select{db, "SELECT question, agent_answer, llm_answer, status FROM knowledge_misses"
                                " WHERE id = ? AND tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    if (!select.step()) {
        throw DomainError(Failure::not_found, "未命中问题不存在");
    }
    // Keeps a question from being turned into a second entry once it has been handled.
    if (select.column_text(3) != "pending") {
        throw DomainError(Failure::conflict, "该问题已处理");
    }
    chat::NewKnowledge item;
    item.question = select.column_text(0);
    // The agent's answer wins over the model's; when both are empty the answer stays empty.
    item.answer = select.column_text(1).empty() ? select.column_text(2) : select.column_text(1);
    // Checked before the insert, so a full quota throws while the question is still pending and
    // can be resolved later.
    check_knowledge_quota(db, tenant, 1);
    const auto knowledge_id = chat::insert_knowledge(db, tenant, item, now);
    // The id alone is enough here, because the select above has already matched it to the tenant.
    // Marking comes after the insert, so a failed insert does not leave the question resolved
    // without an entry.
    store::Statement handled{db, "UPDATE knowledge_misses SET status = 'resolved', learned = 1 WHERE id = ?"};
    handled.bind(1, id).run();
    return knowledge_id;
}

} // namespace corvana::server::knowledge
