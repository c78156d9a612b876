#include "chat/knowledge_base.hpp"

namespace corvana::server::chat {

namespace {

std::int64_t revision_of(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db, "SELECT revision FROM knowledge_revisions WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    return select.step() ? select.column_int(0) : 0;
}

std::vector<KnowledgeEntry> load_entries(store::Database& db, auth::TenantId tenant,
                                         std::optional<std::int64_t> bot) {
    store::Statement select{db, "SELECT id, question, answer FROM knowledge_items"
                                " WHERE tenant_id = ?1 AND active = 1"
                                " AND bot_id IS NOT DISTINCT FROM ?2 ORDER BY id"};
    select.bind(1, tenant.value);
    if (bot) {
        select.bind(2, *bot);
    } else {
        select.bind_null(2);
    }
    std::vector<KnowledgeEntry> entries;
    while (select.step()) {
        entries.push_back({select.column_int(0), select.column_text(1), select.column_text(2)});
    }
    return entries;
}

} // namespace

std::shared_ptr<const KnowledgeIndex> KnowledgeBase::index(store::Database& db, auth::TenantId tenant,
                                                           std::optional<std::int64_t> bot) {
    const Key key{tenant.value, bot.value_or(0)};
    const auto revision = revision_of(db, tenant);
    {
        const std::scoped_lock lock{mutex_};
        const auto found = cache_.find(key);
        if (found != cache_.end() && found->second.revision == revision) {
            return found->second.index;
        }
    }
    auto index = std::make_shared<const KnowledgeIndex>(load_entries(db, tenant, bot));
    const std::scoped_lock lock{mutex_};
    if (cache_.size() >= max_indexes_ && !cache_.contains(key)) {
        cache_.erase(cache_.begin()); // bounded: some other tenant rebuilds on its next question
    }
    cache_[key] = Cached{revision, index};
    return index;
}

std::int64_t insert_knowledge(store::Database& db, auth::TenantId tenant, const NewKnowledge& item,
                              std::int64_t now) {
    store::Statement insert{
        db, "INSERT INTO knowledge_items (tenant_id, question, answer, category, attachment, bot_id,"
            " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    insert.bind(1, tenant.value).bind(2, item.question).bind(3, item.answer).bind(4, item.category);
    insert.bind(5, item.attachment).bind(6, item.bot_id).bind(7, now).bind(8, now);
    return insert.returned_id();
}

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
