/*
 * Turns recent unanswered questions into stored suggestions and carries out the administrator's
 * decision on them. The analysis groups a tenant's pending misses and keeps a row for each group,
 * with the ids of its misses as JSON text; applying reads that list back to close exactly those
 * misses. A suggestion leaves the pending state once, through apply or ignore, and both pass the
 * same check first. Apart from the run over all tenants, each public method does its database work
 * inside a single store read or write.
 */
#include "knowledge/suggestions.hpp"

#include "chat/knowledge_base.hpp"
#include "domain_error.hpp"
#include "knowledge/knowledge_store.hpp"
#include "knowledge/question_key.hpp"
#include "knowledge/suggestion_grouping.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::knowledge {

namespace {

// 86400, with the first factor 64-bit so that products with it are computed in 64 bits too.
constexpr std::int64_t day_seconds = std::int64_t{24} * 60 * 60;
constexpr const char* unknown_suggestion = "建议不存在";

// Keeps the row id beside the question, because the grouping sees only the questions and answers
// with indices.
struct Miss {
    std::int64_t id = 0;
    UnresolvedQuestion question;
};

// Only pending misses are read, so those closed by an applied suggestion are not counted again.
// The start is inclusive, and ordering by id gives the grouping a stable input order.
std::vector<Miss> recent_misses(store::Database& db, auth::TenantId tenant, std::int64_t since) {
    store::Statement select{db,
                            "SELECT id, question, agent_answer, llm_answer FROM knowledge_misses"
                            " WHERE tenant_id = ? AND status = 'pending' AND created_at >= ? ORDER BY id"};
    select.bind(1, tenant.value).bind(2, since);
    std::vector<Miss> misses;
    while (select.step()) {
        misses.push_back(
            {select.column_int(0), {select.column_text(1), select.column_text(2), select.column_text(3)}});
    }
    return misses;
}

// Adds the group as a new suggestion, or refreshes the pending one of the same question; a question
// already applied or ignored is not suggested again. True when added.
bool keep_group(store::Database& db, auth::TenantId tenant, const SuggestionGroup& group,
                const std::string& misses, std::int64_t period_start, std::int64_t now) {
    // The key, not the wording, identifies a suggestion within its tenant. A later run may
    // therefore replace the displayed question of a row as long as the key stays the same.
    const auto key = question_key(group.question);
    const auto advice = recommendation(group, analysed_days);
    // The update comes first and touches only a pending row, whose created_at stays as it was. The
    // list of misses is replaced, not merged, so it always matches the frequency written with it.
    store::Statement refresh{db,
                             "UPDATE knowledge_suggestions SET question = ?, frequency = ?, period_start = ?,"
                             " candidate_answer = ?, suggestion = ?, misses = ?, updated_at = ?"
                             " WHERE tenant_id = ? AND question_key = ? AND status = 'pending'"};
    refresh.bind(1, group.question).bind(2, static_cast<std::int64_t>(group.frequency)).bind(3, period_start);
    refresh.bind(4, group.candidate_answer).bind(5, advice).bind(6, misses).bind(7, now);
    refresh.bind(8, tenant.value).bind(9, key);
    refresh.run();
    if (db.changes() > 0) {
        return false;
    }
    // Reaching this point means the key is new or its row was already applied or ignored. In the
    // second case the conflict clause makes the insert do nothing, changes() is 0 and the result
    // is false.
    store::Statement insert{
        db, "INSERT INTO knowledge_suggestions (tenant_id, question, question_key, frequency,"
            " period_start, candidate_answer, suggestion, misses, created_at, updated_at)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (tenant_id, question_key) DO NOTHING"};
    insert.bind(1, tenant.value).bind(2, group.question).bind(3, key);
    insert.bind(4, static_cast<std::int64_t>(group.frequency)).bind(5, period_start);
    insert.bind(6, group.candidate_answer).bind(7, advice).bind(8, misses).bind(9, now).bind(10, now);
    insert.run();
    return db.changes() > 0;
}

std::int64_t analyse(store::Database& db, auth::TenantId tenant, std::int64_t now) {
    // With seven days the window is 7 * 86400 = 604800 seconds, so for now = 1000000 it starts at
    // 395200. The same value is stored as the suggestion's period_start.
    const auto since = now - analysed_days * day_seconds;
    const auto misses = recent_misses(db, tenant, since);
    // Must keep the order of misses: the group members are indices into this vector and are used
    // below to look up the ids in the other one.
    std::vector<UnresolvedQuestion> questions;
    questions.reserve(misses.size());
    for (const auto& miss : misses) {
        questions.push_back(miss.question);
    }
    std::int64_t created = 0;
    for (const auto& group : group_unresolved(questions)) {
        // For misses with ids 11, 12 and 15, a group with members 0 and 2 is stored as "[11,15]".
        auto ids = nlohmann::json::array();
        for (const auto member : group.members) {
            ids.push_back(misses[member].id);
        }
        created += keep_group(db, tenant, group, ids.dump(), since, now) ? 1 : 0;
    }
    return created;
}

std::vector<auth::TenantId> all_tenants(store::Database& db) {
    store::Statement select{db, "SELECT id FROM tenants ORDER BY id"};
    std::vector<auth::TenantId> tenants;
    while (select.step()) {
        tenants.push_back(auth::TenantId{select.column_int(0)});
    }
    return tenants;
}

struct Pending {
    std::string question;
    std::string candidate_answer;
    std::string misses;
};

// The gate in front of both decisions. The tenant is part of the lookup, so another tenant's id
// reads as not found, while the tenant's own but already handled suggestion is a conflict. Call it
// in the same write as the status change, before changing anything.
Pending pending_suggestion(store::Database& db, auth::TenantId tenant, std::int64_t id) {
    store::Statement select{db, "SELECT question, candidate_answer, misses, status FROM knowledge_suggestions"
                                " WHERE id = ? AND tenant_id = ?"};
    select.bind(1, id).bind(2, tenant.value);
    if (!select.step()) {
        throw DomainError(Failure::not_found, unknown_suggestion);
    }
    if (select.column_text(3) != "pending") {
        throw DomainError(Failure::conflict, "该建议已处理");
    }
    return {select.column_text(0), select.column_text(1), select.column_text(2)};
}

// Matches on the id alone. Callers must first have passed the id and tenant through
// pending_suggestion.
void set_status(store::Database& db, std::int64_t id, std::string_view status, std::int64_t now) {
    store::Statement update{db, "UPDATE knowledge_suggestions SET status = ?, updated_at = ? WHERE id = ?"};
    update.bind(1, status).bind(2, now).bind(3, id).run();
}

// The misses the suggestion grew from are handled, and learned from.
void mark_learned(store::Database& db, auth::TenantId tenant, const std::string& misses) {
    // The status condition leaves alone a miss that has stopped being pending since the analysis.
    // One prepared statement serves the whole list, which is why it is reset before each new
    // binding.
    store::Statement update{db, "UPDATE knowledge_misses SET status = 'resolved', learned = 1"
                                " WHERE id = ? AND tenant_id = ? AND status = 'pending'"};
    for (const auto& id : nlohmann::json::parse(misses)) {
        update.reset();
        update.bind(1, id.get<std::int64_t>()).bind(2, tenant.value).run();
    }
}

} // namespace

SuggestionService::SuggestionService(store::Store& store, Clock clock)
    : store_(store), clock_(std::move(clock)) {}

std::vector<Suggestion> SuggestionService::list(auth::TenantId tenant,
                                                const std::optional<std::string>& status) {
    return store_.read([&](store::Database& db) {
        // The second placeholder exists only when a status is given, so it is bound under the same
        // condition. Rows come by frequency, the higher id first among equals, and stop at 500.
        store::Statement select{
            db, std::string("SELECT id, question, frequency, period_start, candidate_answer,"
                            " suggestion, status FROM knowledge_suggestions WHERE tenant_id = ?") +
                    (status ? " AND status = ?" : "") + " ORDER BY frequency DESC, id DESC LIMIT 500"};
        select.bind(1, tenant.value);
        if (status) {
            select.bind(2, *status);
        }
        std::vector<Suggestion> suggestions;
        while (select.step()) {
            suggestions.push_back({select.column_int(0), select.column_text(1), select.column_int(2),
                                   select.column_int(3), select.column_text(4), select.column_text(5),
                                   select.column_text(6)});
        }
        return suggestions;
    });
}

std::int64_t SuggestionService::generate(auth::TenantId tenant) {
    return store_.write([&](store::Database& db) { return analyse(db, tenant, to_unix_seconds(clock_())); });
}

void SuggestionService::generate_for_all() {
    // The list of tenants is complete before the first write starts, and each tenant gets a write
    // of its own. An exception from one tenant ends the loop, leaving those after it unanalysed.
    for (const auto tenant : store_.read([](store::Database& db) { return all_tenants(db); })) {
        generate(tenant);
    }
}

std::string SuggestionService::apply(auth::TenantId tenant, std::int64_t id) {
    // The check, the new entry, the status and the misses share one write. The check runs first,
    // so a refused suggestion throws before anything has been changed.
    return store_.write([&](store::Database& db) {
        const auto now = to_unix_seconds(clock_());
        const auto pending = pending_suggestion(db, tenant, id);
        chat::NewKnowledge item;
        item.question = pending.question;
        item.answer = pending.candidate_answer;
        const auto added = add_new_knowledge(db, tenant, {item}, now);
        // Done whether or not an entry was added: if the knowledge base already has the question,
        // the suggestion still counts as applied and its misses as resolved.
        set_status(db, id, "applied", now);
        mark_learned(db, tenant, pending.misses);
        // Must be tested before the empty answer, since the message about an entry awaiting its
        // answer is true only if an entry was written.
        if (added.imported == 0) {
            return std::string("知识库中已有该问题，已标记为已应用");
        }
        if (item.answer.empty()) {
            return std::string("已写入知识库，答案待补充（条目暂为停用）");
        }
        return std::string("已写入知识库");
    });
}

void SuggestionService::ignore(auth::TenantId tenant, std::int64_t id) {
    store_.write([&](store::Database& db) {
        // Called for its exceptions; the returned content is not needed. The misses stay pending,
        // but the ignored row keeps its question key taken, so later runs do not suggest that key
        // again.
        pending_suggestion(db, tenant, id);
        set_status(db, id, "ignored", to_unix_seconds(clock_()));
    });
}

} // namespace corvana::server::knowledge
