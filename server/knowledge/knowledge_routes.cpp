#include "knowledge/knowledge_routes.hpp"

#include "bots/bot_store.hpp"
#include "chat/knowledge_base.hpp"
#include "domain_error.hpp"
#include "form_rules.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "knowledge/knowledge_store.hpp"
#include "uploads/upload_store.hpp"
#include "utf8.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::knowledge {

namespace {

using auth::Caller;
using http::RequestContext;
using nlohmann::json;

constexpr std::size_t max_question_chars = 2000;
constexpr std::size_t max_answer_chars = 4000;
constexpr std::size_t max_category_chars = 32;

json item_json(const KnowledgeItem& item) {
    return {{"id", item.id},
            {"question", item.question},
            {"answer", item.answer},
            {"category", item.category},
            {"attachment", item.attachment},
            {"bot_id", item.bot_id ? json(*item.bot_id) : json(nullptr)},
            {"active", item.active},
            {"hit_count", item.hit_count}};
}

// The editor's form, checked; the owning bot must be one of the tenant's.
chat::NewKnowledge form_of(const json& body) {
    chat::NewKnowledge item{std::string(trim(http::text_or_empty(body, "question"))),
                            std::string(trim(http::text_or_empty(body, "answer"))),
                            std::string(trim(http::text_or_empty(body, "category"))),
                            std::string(trim(http::text_or_empty(body, "attachment"))),
                            http::optional_int_field(body, "bot_id")};
    if (item.question.empty() || item.answer.empty()) {
        throw DomainError(Failure::invalid, "问题和答案不能为空");
    }
    check_length(item.question, max_question_chars, "问题");
    check_length(item.answer, max_answer_chars, "答案");
    check_length(item.category, max_category_chars, "分类");
    if (!item.attachment.empty() && !uploads::is_upload_url(item.attachment)) {
        throw DomainError(Failure::invalid, "附件地址无效");
    }
    return item;
}

} // namespace

void add_knowledge_routes(auth::GuardedRouter& routes, store::Store& store, Clock clock) {
    const auto admin = auth::roles::tenant_admin;
    const audit::Audited audited{"knowledge"};

    routes.get("/api/admin/knowledge", admin, [&store](const RequestContext&, const Caller& caller) {
        json items = json::array();
        for (const auto& item :
             store.read([&](store::Database& db) { return all_knowledge(db, caller.tenant()); })) {
            items.push_back(item_json(item));
        }
        return http::json_response(http::Status::ok, items);
    });

    routes.post(
        "/api/admin/knowledge", admin,
        [&store, clock](const RequestContext& request, const Caller& caller) {
            const auto item = form_of(request.json_object());
            const auto id = store.write([&](store::Database& db) {
                if (item.bot_id && !bots::find_bot(db, caller.tenant(), *item.bot_id)) {
                    throw DomainError(Failure::invalid, "归属机器人不存在");
                }
                return chat::insert_knowledge(db, caller.tenant(), item, to_unix_seconds(clock()));
            });
            return http::json_response(http::Status::ok, {{"id", id}});
        },
        audited);
}

} // namespace corvana::server::knowledge
