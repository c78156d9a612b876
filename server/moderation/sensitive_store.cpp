/*
 * Binds and reads the rows of the word list, its revision counter and the blocked messages. Adding
 * or deleting a word raises the tenant's counter in the same call, and words_revision reads it
 * back, which is how a matcher built earlier is found to be stale. A caller that needs a check and
 * an insert to agree, such as has_word before insert_word, has to run both under one hold on the
 * store.
 */
#include "moderation/sensitive_store.hpp"

#include "store/text_list.hpp"

namespace corvana::server::moderation {

namespace {

using store::Statement;

// The first change creates the row at 1, the next makes it 2. Nothing here lowers it, so a list
// that returns to its former words still counts as changed.
void bump_revision(Database& db, TenantId tenant) {
    Statement bump{db, "INSERT INTO sensitive_revisions (tenant_id, revision) VALUES (?, 1)"
                       " ON CONFLICT (tenant_id) DO UPDATE SET revision = sensitive_revisions.revision + 1"};
    bump.bind(1, tenant.value);
    bump.run();
}

} // namespace

std::string_view to_string(chat::SensitiveAction action) {
    return action == chat::SensitiveAction::flag ? "flag" : "block";
}

std::vector<chat::SensitiveWord> all_words(Database& db, TenantId tenant) {
    Statement select{db, "SELECT id, word, action FROM sensitive_words WHERE tenant_id = ? ORDER BY id"};
    select.bind(1, tenant.value);
    std::vector<chat::SensitiveWord> words;
    while (select.step()) {
        words.push_back(
            {select.column_int(0), select.column_text(1),
             select.column_text(2) == "flag" ? chat::SensitiveAction::flag : chat::SensitiveAction::block});
    }
    return words;
}

std::int64_t count_words(Database& db, TenantId tenant) {
    Statement select{db, "SELECT COUNT(*) FROM sensitive_words WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    // COUNT without GROUP BY yields one row even for a tenant without words, so the result of step
    // needs no test.
    select.step();
    return select.column_int(0);
}

bool has_word(Database& db, TenantId tenant, std::string_view word) {
    Statement select{db, "SELECT 1 FROM sensitive_words WHERE tenant_id = ? AND word = ?"};
    select.bind(1, tenant.value).bind(2, word);
    return select.step();
}

std::int64_t insert_word(Database& db, TenantId tenant, std::string_view word, chat::SensitiveAction action,
                         std::int64_t now) {
    Statement insert{db,
                     "INSERT INTO sensitive_words (tenant_id, word, action, created_at) VALUES (?, ?, ?, ?)"
                     " RETURNING id"};
    insert.bind(1, tenant.value).bind(2, word).bind(3, to_string(action)).bind(4, now);
    const auto id = insert.returned_id();
    bump_revision(db, tenant);
    return id;
}

bool delete_word(Database& db, TenantId tenant, std::int64_t id) {
    Statement remove{db, "DELETE FROM sensitive_words WHERE tenant_id = ? AND id = ?"};
    remove.bind(1, tenant.value).bind(2, id);
    remove.run();
    // Read before bump_revision, whose own write would replace the count. A delete that matched no
    // row leaves the revision alone, and cached matchers stay current.
    const bool deleted = db.changes() > 0;
    if (deleted) {
        bump_revision(db, tenant);
    }
    return deleted;
}

std::int64_t words_revision(Database& db, TenantId tenant) {
    Statement select{db, "SELECT revision FROM sensitive_revisions WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    // No row means no change so far. The 0 lies below the first stored revision, 1, so an empty
    // matcher cached at 0 goes stale with the first word.
    return select.step() ? select.column_int(0) : 0;
}

void insert_blocked_message(Database& db, TenantId tenant, std::string_view session_id,
                            std::string_view content, const std::vector<std::string>& words,
                            std::int64_t now) {
    Statement insert{db, "INSERT INTO blocked_messages (tenant_id, session_id, content, words, created_at)"
                         " VALUES (?, ?, ?, ?, ?)"};
    insert.bind(1, tenant.value)
        .bind(2, session_id)
        .bind(3, content)
        .bind(4, store::text_list_to_json(words))
        .bind(5, now);
    insert.run();
}

} // namespace corvana::server::moderation
