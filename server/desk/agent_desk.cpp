#include "desk/agent_desk.hpp"

#include "accounts/account_store.hpp"
#include "chat/chat_store.hpp"
#include "chat/desk_queries.hpp"
#include "chat/message_json.hpp"
#include "desk/desk_store.hpp"
#include "desk/queue_choice.hpp"
#include "domain_error.hpp"
#include "log.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <cctype>
#include <ranges>

namespace corvana::server::desk {

namespace {

using nlohmann::json;

constexpr const char* unknown_session = "会话不存在";
constexpr double suggestion_threshold = 0.6; // looser than the bot's: the agent picks, not the bot

// A visitor who gave no name is told apart by the start of the session id.
std::string display_name(const chat::SessionRecord& session) {
    if (!session.track.customer_name.empty()) {
        return session.track.customer_name;
    }
    std::string tag = session.id.substr(0, 4);
    std::ranges::transform(tag, tag.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "访客 " + tag;
}

json session_json(const chat::ListedConversation& desk, std::int64_t now) {
    const auto& session = desk.session;
    const bool waiting = session.status == chat::Status::waiting;
    return {{"session_id", session.id},
            {"status", chat::to_string(session.status)},
            {"customer_name", display_name(session)},
            {"customer_phone", session.track.customer_phone},
            {"phone_verified", session.phone_verified},
            {"source", channel_code(session.track.source)},
            {"lang", session.track.lang},
            {"last_message", desk.last_message},
            {"unread", desk.unread},
            {"wait_seconds", waiting ? std::max<std::int64_t>(0, now - session.queued_at.value_or(now)) : 0},
            {"transferred", desk.transferred},
            {"agent_id", session.agent_id ? json(session.agent_id->value) : json(nullptr)},
            {"rating_star", session.rating_star ? json(*session.rating_star) : json(nullptr)},
            {"rating_note", session.rating_note},
            {"created_at", iso_time(session.created_at)}};
}

// The agent's own wording of a translated message is for the desk only.
json desk_message_json(const chat::MessageRecord& message) {
    auto row = chat::message_json(message);
    if (!message.body.content_original.empty()) {
        row["content_original"] = message.body.content_original;
    }
    return row;
}

json track_json(const chat::SessionRecord& session) {
    const auto& track = session.track;
    return {{"landing_page", track.landing_page}, {"referer", track.referer},
            {"utm_source", track.utm_source},     {"utm_medium", track.utm_medium},
            {"utm_campaign", track.utm_campaign}, {"ip", track.client_address},
            {"user_agent", track.user_agent},     {"lang", track.lang}};
}

// The name of the agent who served a conversation; "" for a user that is gone.
std::string agent_name(store::Database& db, auth::UserId id) {
    const auto user = accounts::find_user(db, id);
    return user ? accounts::display_name(*user) : std::string();
}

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

json AgentDesk::sessions(const auth::Caller& agent) {
    const auto rows = store_.read([&](store::Database& db) {
        return chat::agent_conversations(db, agent.tenant(), agent.user_id, agent.role == auth::Role::admin,
                                         options_.closed_sessions);
    });
    const auto t = now();
    json list = json::array();
    for (const auto& row : rows) {
        list.push_back(session_json(row, t));
    }
    return list;
}

json AgentDesk::history(const auth::Caller& agent, std::string_view session_id) {
    const auto tenant = agent.tenant();
    auto [row, messages, read] = store_.write([&](store::Database& db) {
        auto found = chat::listed_conversation(db, tenant, session_id);
        if (!found) {
            throw DomainError(Failure::not_found, unknown_session);
        }
        const auto& session = found->session;
        const bool serving = session.status == chat::Status::active && session.agent_id == agent.user_id;
        if (serving || session.status == chat::Status::waiting) {
            chat::mark_read_by_agent(db, session.id);
            found->unread = 0;
        }
        return std::tuple{std::move(*found), chat::recent_messages(db, session_id, options_.history_messages),
                          serving};
    });
    if (read) {
        engine_.read(tenant, session_id, chat::Party::agent);
    }
    json list = json::array();
    for (const auto& message : messages) {
        list.push_back(desk_message_json(message));
    }
    return {{"session", session_json(row, now())},
            {"messages", std::move(list)},
            {"track", track_json(row.session)}};
}

json AgentDesk::handover(const auth::Caller& agent, std::string_view session_id) {
    return store_.read([&](store::Database& db) {
        const auto found = chat::listed_conversation(db, agent.tenant(), session_id);
        if (!found) {
            throw DomainError(Failure::not_found, unknown_session);
        }
        std::vector<std::string> lines;
        if (const auto reason = chat::latest_transfer_reason(db, session_id); !reason.empty()) {
            lines.push_back("转人工原因：" + reason);
        }
        for (const auto& message : chat::recent_messages(db, session_id, 20) | std::views::reverse) {
            if (message.sender == chat::Sender::customer) {
                lines.push_back("客户最近说：" + chat::preview_text(message.body));
                break;
            }
        }
        std::string previous_agent;
        for (const auto& past : chat::earlier_sessions(db, found->session, 20)) {
            if (past.status == chat::Status::closed && !past.summary.empty()) {
                lines.push_back("上次会话（" + iso_time(past.created_at).substr(0, 10) + "）小结：" +
                                past.summary);
                previous_agent = past.agent_id ? agent_name(db, *past.agent_id) : "";
                break;
            }
        }
        std::string summary;
        for (const auto& line : lines) {
            summary += (summary.empty() ? "" : "\n") + line;
        }
        return json{{"summary", summary}, {"prev_agent_name", previous_agent}};
    });
}

json AgentDesk::customer_profile(const auth::Caller& agent, std::string_view session_id) {
    return store_.read([&](store::Database& db) {
        const auto found = chat::listed_conversation(db, agent.tenant(), session_id);
        if (!found) {
            throw DomainError(Failure::not_found, unknown_session);
        }
        json history = json::array();
        std::vector<std::string> session_ids{found->session.id};
        for (const auto& past : chat::earlier_sessions(db, found->session, 20)) {
            history.push_back({{"session_id", past.session_id},
                               {"summary", past.summary},
                               {"status", chat::to_string(past.status)},
                               {"created_at", iso_time(past.created_at)}});
            session_ids.push_back(past.session_id);
        }
        json tickets = json::array();
        for (const auto& ticket :
             tickets_of(db, agent.tenant(), session_ids, found->session.track.customer_phone, 20)) {
            tickets.push_back({{"id", ticket.id},
                               {"title", ticket.title},
                               {"priority", ticket.priority},
                               {"status", ticket.status},
                               {"created_at", iso_time(ticket.created_at)}});
        }
        return json{{"history_sessions", std::move(history)}, {"tickets", std::move(tickets)}};
    });
}

nlohmann::ordered_json AgentDesk::quick_replies(const auth::Caller& agent) {
    const auto replies =
        store_.read([&](store::Database& db) { return active_quick_replies(db, agent.tenant()); });
    nlohmann::ordered_json grouped = nlohmann::ordered_json::object();
    for (const auto& reply : replies) {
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
    if (wanted.empty()) {
        return {};
    }
    const auto limit = options_.suggestions;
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
    body.content_original.clear();
    if (options_.translator && body.media_type.empty() && !trim(body.content).empty()) {
        const auto setting = store_.read(
            [&](store::Database& db) { return chat::find_translation(db, agent.tenant(), session_id); });
        if (setting && setting->enabled) {
            try {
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
