/*
 * Handles the console's requests on knowledge entries, CSV imports and missed questions, and
 * answers them as JSON. Forms and ids are checked before store.write is called, while checks that
 * need stored data, such as the bot's existence or the quota, run inside the same callback as the
 * change they guard. Store calls are given caller.tenant(), which keeps one tenant's administrator
 * away from another tenant's rows. Refusals leave the handlers as DomainError, so the code after a
 * check can rely on it having passed.
 */
#include "knowledge/knowledge_routes.hpp"

#include "bots/bot_store.hpp"
#include "chat/knowledge_base.hpp"
#include "domain_error.hpp"
#include "form_rules.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "knowledge/knowledge_import.hpp"
#include "knowledge/knowledge_store.hpp"
#include "uploads/upload_routes.hpp"
#include "uploads/upload_store.hpp"
#include "utf8.hpp"

#include <map>
#include <nlohmann/json.hpp>

namespace corvana::server::knowledge {

namespace {

using auth::Caller;
using http::RequestContext;
using nlohmann::json;

// The listing is newest first, so once a tenant has more misses than this the oldest ones drop out
// of the answer.
constexpr int missed_questions_shown = 500;
// Room for the multipart framing around the largest file.
constexpr std::size_t import_framing_allowance = std::size_t{64} * 1024;

// An entry without a bot still carries the bot_id key, set to null, so clients see the same keys
// for each entry. Both branches of the conditional are wrapped in json because they need a common
// type.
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

json missed_json(const MissedQuestion& missed) {
    return {{"id", missed.id},
            {"question", missed.question},
            {"agent_answer", missed.agent_answer},
            {"llm_answer", missed.llm_answer},
            {"created_at", iso_time(missed.created_at)},
            {"status", missed.status},
            {"learned", missed.learned}};
}

// The editor's form, checked; the owning bot must be one of the tenant's.
chat::NewKnowledge form_of(const json& body) {
    chat::NewKnowledge item;
    // Trimming comes before the checks, so a question made only of blanks counts as empty and the
    // lengths are measured on the text that will be stored.
    item.question = trim(http::text_or_empty(body, "question"));
    item.answer = trim(http::text_or_empty(body, "answer"));
    item.category = trim(http::text_or_empty(body, "category"));
    item.attachment = trim(http::text_or_empty(body, "attachment"));
    item.bot_id = http::optional_int_field(body, "bot_id");
    if (item.question.empty() || item.answer.empty()) {
        throw DomainError(Failure::invalid, "问题和答案不能为空");
    }
    check_length(item.question, max_question_chars, "问题");
    check_length(item.answer, max_answer_chars, "答案");
    check_length(item.category, max_category_chars, "分类");
    // An attachment is optional, but one that is given must pass is_upload_url; other addresses
    // are refused.
    if (!item.attachment.empty() && !uploads::is_upload_url(item.attachment)) {
        throw DomainError(Failure::invalid, "附件地址无效");
    }
    return item;
}

// Kept apart from form_of because it needs the database: handlers that accept a form call both,
// this one inside the write. An item without a bot passes.
void check_bot(store::Database& db, auth::TenantId tenant, const chat::NewKnowledge& item) {
    if (item.bot_id && !bots::find_bot(db, tenant, *item.bot_id)) {
        throw DomainError(Failure::invalid, "归属机器人不存在");
    }
}

// An id that is not numeric is reported as not_found with the caller's text, just like a
// well-formed id that matches no row.
std::int64_t id_of(const RequestContext& request, const char* unknown) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        throw DomainError(Failure::not_found, unknown);
    }
    return *id;
}

constexpr const char* unknown_item = "知识不存在";

// The rows of an import as entries: a named bot must be one of the tenant's (by name); a row naming
// another is refused.
json import_rows(store::Database& db, auth::TenantId tenant, KnowledgeImport parsed, std::int64_t now) {
    std::map<std::string, std::int64_t, std::less<>> bot_ids;
    // Should two bots share a name, emplace keeps the first one listed and rows naming it go to
    // that bot.
    for (const auto& bot : bots::all_bots(db, tenant)) {
        bot_ids.emplace(bot.form.name, bot.id);
    }
    std::vector<chat::NewKnowledge> entries;
    for (auto& row : parsed.rows) {
        chat::NewKnowledge entry;
        // An empty bot cell is not an error: the entry is simply stored without an owning bot.
        if (!row.bot.empty()) {
            const auto bot = bot_ids.find(row.bot);
            if (bot == bot_ids.end()) {
                // A refused row does not stop the import; it is noted with its line and the
                // remaining rows go on.
                parsed.refused.push_back({row.line, "机器人「" + row.bot + "」不存在"});
                continue;
            }
            entry.bot_id = bot->second;
        }
        // The row's texts can be moved out because parsed was taken by value and belongs to this
        // function.
        entry.question = std::move(row.question);
        entry.answer = std::move(row.answer);
        entry.category = std::move(row.category);
        entries.push_back(std::move(entry));
    }
    // Repeated questions are counted as skipped, not refused. With ten parsed rows, one naming an
    // unknown bot and three repeating known questions, the answer has imported 6, skipped 3 and
    // one more refused line. Passing the quota throws from here before anything is inserted, so
    // the import then adds no entries.
    const auto added = add_new_knowledge(db, tenant, entries, now);
    std::ranges::sort(parsed.refused, {}, &RefusedRow::line);
    auto refused = json::array();
    for (const auto& row : parsed.refused) {
        refused.push_back({{"line", row.line}, {"reason", row.reason}});
    }
    return {{"imported", added.imported}, {"skipped", added.skipped}, {"refused", refused}};
}

} // namespace

// The handlers hold the store by reference, so it must outlive the router; the clock and the
// import limits are copied into them. The routes that change data also pass the audit tag, which
// the two listings do without.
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
                check_bot(db, caller.tenant(), item);
                // The quota is checked in the same callback as the insert, so the count it relies
                // on is taken right before the entry is added.
                check_knowledge_quota(db, caller.tenant(), 1);
                return chat::insert_knowledge(db, caller.tenant(), item, to_unix_seconds(clock()));
            });
            return http::json_response(http::Status::ok, {{"id", id}});
        },
        audited);

    routes.put(
        "/api/admin/knowledge/{id}", admin,
        [&store, clock](const RequestContext& request, const Caller& caller) {
            const auto id = id_of(request, unknown_item);
            const auto& body = request.json_object();
            const auto item = form_of(body);
            // Leaving out active keeps the entry's present state, whereas the texts and the bot
            // are always overwritten with what the form holds. No quota check is needed, since the
            // number of entries stays the same.
            const auto active = http::optional_bool_field(body, "active");
            store.write([&](store::Database& db) {
                check_bot(db, caller.tenant(), item);
                if (!update_knowledge(db, caller.tenant(), id, item, active, to_unix_seconds(clock()))) {
                    throw DomainError(Failure::not_found, unknown_item);
                }
            });
            return http::json_response(http::Status::ok, {{"ok", true}});
        },
        audited);

    routes.del(
        "/api/admin/knowledge/{id}", admin,
        [&store](const RequestContext& request, const Caller& caller) {
            const auto id = id_of(request, unknown_item);
            store.write([&](store::Database& db) {
                // Deleting an id that is already gone, or that belongs to another tenant, ends in
                // not_found rather than a silent success.
                if (!delete_knowledge(db, caller.tenant(), id)) {
                    throw DomainError(Failure::not_found, unknown_item);
                }
            });
            return http::json_response(http::Status::ok, {{"ok", true}});
        },
        audited);

    const ImportLimits limits;
    routes.post("/api/admin/knowledge/import", admin,
                [&store, clock, limits](const RequestContext& request, const Caller& caller) {
                    // The file itself is held to max_bytes here, while the route's own limit
                    // further down is larger by the framing allowance. Without that margin a file
                    // of exactly the permitted size would fail because of the multipart text
                    // around it.
                    const auto file =
                        uploads::file_of_form(request, limits.max_bytes, "导入文件不能超过 5MB");
                    // Parsing happens before the write begins, so the callback only has to match
                    // bots and insert entries.
                    auto parsed = parse_knowledge_csv(file.data, limits);
                    const auto answer = store.write([&](store::Database& db) {
                        return import_rows(db, caller.tenant(), parsed, to_unix_seconds(clock()));
                    });
                    return http::json_response(http::Status::ok, answer);
                },
                audited, {limits.max_bytes + import_framing_allowance});

    routes.get("/api/admin/knowledge/miss", admin, [&store](const RequestContext&, const Caller& caller) {
        json misses = json::array();
        for (const auto& missed : store.read([&](store::Database& db) {
                 return missed_questions(db, caller.tenant(), missed_questions_shown);
             })) {
            misses.push_back(missed_json(missed));
        }
        return http::json_response(http::Status::ok, misses);
    });

    routes.post(
        "/api/admin/knowledge/miss/{id}/resolve", admin,
        [&store, clock](const RequestContext& request, const Caller& caller) {
            const auto id = id_of(request, "未命中问题不存在");
            // The id in the path is that of the miss; the id in the answer is that of the
            // knowledge entry created from it.
            const auto knowledge_id = store.write([&](store::Database& db) {
                return resolve_missed_question(db, caller.tenant(), id, to_unix_seconds(clock()));
            });
            return http::json_response(http::Status::ok, {{"id", knowledge_id}});
        },
        audited);
}

} // namespace corvana::server::knowledge
