#include "knowledge/knowledge_store.hpp"

namespace corvana::server::knowledge {

std::vector<KnowledgeItem> all_knowledge(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db, "SELECT id, question, answer, category, attachment, bot_id, active, hit_count"
                                " FROM knowledge_items WHERE tenant_id = ? ORDER BY id DESC"};
    select.bind(1, tenant.value);
    std::vector<KnowledgeItem> items;
    while (select.step()) {
        items.push_back({select.column_int(0), select.column_text(1), select.column_text(2),
                         select.column_text(3), select.column_text(4), select.column_optional_int(5),
                         select.column_int(6) != 0, select.column_int(7)});
    }
    return items;
}

} // namespace corvana::server::knowledge
