/*
 * Collects suggestions in three passes of falling directness into one list: quick replies
 * containing the typed text, quick replies that resemble it, then knowledge answers that resemble
 * it. Every pass adds through add_unique, so an earlier pass takes precedence and the list never
 * exceeds the configured limit.
 */
#include "desk/reply_service.hpp"

#include "utf8.hpp"

#include <algorithm>

namespace corvana::server::desk {

namespace {

constexpr double suggestion_threshold = 0.6; // looser than the bot's: the agent picks, not the bot

// Leaves the list alone when it is full or already holds the text, so callers can offer candidates
// without checking.
void add_unique(std::vector<std::string>& list, std::string text, std::size_t limit) {
    if (list.size() < limit && std::ranges::find(list, text) == list.end()) {
        list.push_back(std::move(text));
    }
}

} // namespace

ReplyService::ReplyService(store::Store& store, quickreplies::QuickReplyService& quick_replies,
                           chat::KnowledgeBase& knowledge, const DeskOptions& options)
    : store_(store), quick_replies_(quick_replies), knowledge_(knowledge), suggestions_(options.suggestions) {
}

std::vector<std::string> ReplyService::suggest(const auth::Caller& agent, std::string_view text) {
    const auto wanted = std::string(trim(text));
    // Blank input stops here; an empty search text would be found in every quick reply.
    if (wanted.empty()) {
        return {};
    }
    const auto limit = suggestions_;
    const auto replies = quick_replies_.enabled(agent);
    return store_.read([&](store::Database& db) {
        std::vector<std::string> found;
        for (const auto& reply : replies) {
            // An exact, case-sensitive search. The title may be what matches, but it is the
            // content that is suggested.
            if (reply.form.content.find(wanted) != std::string::npos ||
                reply.form.title.find(wanted) != std::string::npos) {
                add_unique(found, reply.form.content, limit);
            }
        }
        std::vector<chat::KnowledgeEntry> entries;
        entries.reserve(replies.size());
        for (const auto& reply : replies) {
            // Title and content together are what the typed text is compared with, while the
            // content alone is the answer. This lets the quick replies be ranked in the same way
            // as knowledge entries.
            entries.push_back({reply.id, reply.form.title + "\n" + reply.form.content, reply.form.content});
        }
        // Replies already found by the exact search may rank here again and are dropped as
        // repeats. With a limit of 3 and two exact hits, one further distinct answer fits.
        for (auto& match : chat::KnowledgeIndex(entries).ranked(wanted, limit, suggestion_threshold)) {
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
