#include "desk/reply_service.hpp"

#include "desk/desk_store.hpp"
#include "domain_error.hpp"
#include "utf8.hpp"

#include <algorithm>

namespace corvana::server::desk {

namespace {

constexpr double suggestion_threshold = 0.6; // looser than the bot's: the agent picks, not the bot

void add_unique(std::vector<std::string>& list, std::string text, std::size_t limit) {
    if (list.size() < limit && std::ranges::find(list, text) == list.end()) {
        list.push_back(std::move(text));
    }
}

} // namespace

ReplyService::ReplyService(store::Store& store, chat::KnowledgeBase& knowledge, const DeskOptions& options)
    : store_(store), knowledge_(knowledge), suggestions_(options.suggestions) {}

std::string ReplyService::use_quick_reply(const auth::Caller& agent, std::int64_t id) {
    auto content =
        store_.write([&](store::Database& db) { return desk::use_quick_reply(db, agent.tenant(), id); });
    if (!content) {
        throw DomainError(Failure::not_found, "话术不存在或已停用");
    }
    return std::move(*content);
}

std::vector<std::string> ReplyService::suggest(const auth::Caller& agent, std::string_view text) {
    const auto wanted = std::string(trim(text));
    if (wanted.empty()) {
        return {};
    }
    const auto limit = suggestions_;
    return store_.read([&](store::Database& db) {
        std::vector<std::string> found;
        const auto replies = active_quick_replies(db, agent.tenant());
        for (const auto& reply : replies) {
            if (reply.content.find(wanted) != std::string::npos ||
                reply.title.find(wanted) != std::string::npos) {
                add_unique(found, reply.content, limit);
            }
        }
        std::vector<chat::KnowledgeEntry> entries;
        for (const auto& reply : replies) {
            entries.push_back({reply.id, reply.title + "\n" + reply.content, reply.content});
        }
        for (auto& match :
             chat::KnowledgeIndex(std::move(entries)).ranked(wanted, limit, suggestion_threshold)) {
            add_unique(found, std::move(match.answer), limit);
        }
        for (auto& match :
             knowledge_.index(db, agent.tenant())->ranked(wanted, limit, suggestion_threshold)) {
            add_unique(found, std::move(match.answer), limit);
        }
        return found;
    });
}

} // namespace corvana::server::desk
