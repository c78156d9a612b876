/*
 * Serves an agent's canned replies, ranks suggestions for text being typed, and translates both on
 * request and on the way to the visitor. Database work runs in callbacks handed to the store, with
 * rows looked up under the agent's tenant. The setting that set_translation saves is what send
 * later consults before passing a message to the engine. A provider failure is an error for
 * translate, but send only logs it and delivers the original wording.
 */
#include "desk/agent_desk.hpp"

#include "chat/chat_store.hpp"
#include "desk/desk_store.hpp"
#include "domain_error.hpp"
#include "log.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <ranges>

namespace corvana::server::desk {

namespace {

using nlohmann::json;

constexpr const char* unknown_session = "会话不存在";
constexpr double suggestion_threshold = 0.6; // looser than the bot's: the agent picks, not the bot

// Keeps the first occurrence of a text and drops later ones, so the order of the calls decides
// which source wins a place. Once the list holds `limit` texts, further calls change nothing.
void add_unique(std::vector<std::string>& list, std::string text, std::size_t limit) {
    if (list.size() < limit && std::ranges::find(list, text) == list.end()) {
        list.push_back(std::move(text));
    }
}

} // namespace

AgentDesk::AgentDesk(store::Store& store, chat::ConversationEngine& engine, chat::KnowledgeBase& knowledge,
                     Clock clock, ConnectedAgents connected, DeskOptions options)
    : store_(store), engine_(engine), knowledge_(knowledge), clock_(std::move(clock)),
      connected_(std::move(connected)), options_(std::move(options)) {}

nlohmann::ordered_json AgentDesk::quick_replies(const auth::Caller& agent) {
    const auto replies =
        store_.read([&](store::Database& db) { return active_quick_replies(db, agent.tenant()); });
    nlohmann::ordered_json grouped = nlohmann::ordered_json::object();
    for (const auto& reply : replies) {
        // Looking up a new category creates a null value, which push_back turns into an array. The
        // ordered JSON type keeps categories in insertion order; plain json would sort them by
        // name.
        auto& category = grouped[reply.category.empty() ? "通用" : reply.category];
        category.push_back({{"id", reply.id}, {"title", reply.title}, {"content", reply.content}});
    }
    return grouped;
}

std::string AgentDesk::use_quick_reply(const auth::Caller& agent, std::int64_t id) {
    auto content =
        store_.write([&](store::Database& db) { return desk::use_quick_reply(db, agent.tenant(), id); });
    if (!content) {
        throw DomainError(Failure::not_found, "话术不存在或已停用");
    }
    return std::move(*content);
}

std::vector<std::string> AgentDesk::suggest(const auth::Caller& agent, std::string_view text) {
    const auto wanted = std::string(trim(text));
    // An empty search text is found in every string, so without this return blank input would
    // suggest the first replies in the list.
    if (wanted.empty()) {
        return {};
    }
    const auto limit = options_.suggestions;
    return store_.read([&](store::Database& db) {
        std::vector<std::string> found;
        const auto replies = active_quick_replies(db, agent.tenant());
        // Literal matches come first, in list order, and the comparison is case-sensitive.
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
        // The ranking may return replies already matched literally; add_unique drops those. With a
        // limit of 5 and three literal matches, at most two ranked replies are added.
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

json AgentDesk::translation(const auth::Caller& agent, std::string_view session_id) {
    const auto setting = store_.read(
        [&](store::Database& db) { return chat::find_translation(db, agent.tenant(), session_id); });
    if (!setting) {
        throw DomainError(Failure::not_found, unknown_session);
    }
    return {{"enabled", setting->enabled}, {"lang", setting->lang}};
}

void AgentDesk::set_translation(const auth::Caller& agent, std::string_view session_id, bool enabled,
                                std::string_view lang) {
    const auto language = lang.empty() ? std::string_view("en") : lang;
    if (!is_language(language)) {
        throw DomainError(Failure::invalid, "不支持的语种");
    }
    store_.write([&](store::Database& db) {
        // The chat-level setter takes no tenant, so this lookup is what keeps an agent from
        // changing another tenant's conversation. Check and change share one write.
        if (!chat::find_translation(db, agent.tenant(), session_id)) {
            throw DomainError(Failure::not_found, unknown_session);
        }
        chat::set_translation(db, session_id, {enabled, std::string(language)});
    });
}

std::string AgentDesk::translate(std::string_view text, std::string_view target) {
    if (!is_language(target)) {
        throw DomainError(Failure::invalid, "不支持的语种");
    }
    if (!options_.translator) {
        throw DomainError(Failure::unavailable, "翻译服务未配置");
    }
    try {
        return options_.translator->translate(text, target);
    } catch (const std::exception& failure) {
        log::error(std::string("translation failed: ") + failure.what());
        throw DomainError(Failure::upstream_failed, "翻译服务暂不可用");
    }
}

chat::MessageRecord AgentDesk::send(const auth::Caller& agent, std::string_view session_id,
                                    chat::MessageContent body) {
    // Only a translation made below may fill this field; whatever the caller put there is dropped.
    body.content_original.clear();
    // Attachments and blank texts skip both the setting lookup and the provider.
    if (options_.translator && body.media_type.empty() && !trim(body.content).empty()) {
        const auto setting = store_.read(
            [&](store::Database& db) { return chat::find_translation(db, agent.tenant(), session_id); });
        if (setting && setting->enabled) {
            try {
                // The translation is complete before body changes, so a throwing provider leaves
                // the agent's words intact. With "en", "您好" moves to content_original and "Hello"
                // becomes the content.
                auto translated = options_.translator->translate(body.content, setting->lang);
                body.content_original = std::exchange(body.content, std::move(translated));
            } catch (const std::exception& failure) {
                // The visitor still gets the message, in the agent's words.
                log::error(std::string("translation failed, sent untranslated: ") + failure.what());
            }
        }
    }
    return engine_.agent_message(session_id, agent, std::move(body));
}

} // namespace corvana::server::desk
