/*
 * Builds what an agent sees of conversations: the list with its change tag, one conversation's
 * messages, a handover summary and the customer's profile. Each call does its database work inside
 * a store_.read or store_.write callback and confines it to the caller's tenant. Opening a
 * conversation can also mark it read; mark_read_in() decides that for both history() and
 * mark_read(), and the engine is told only after the write has returned, so a write that throws
 * announces nothing.
 */
#include "desk/conversation_service.hpp"

#include "accounts/account_store.hpp"
#include "chat/chat_store.hpp"
#include "chat/desk_queries.hpp"
#include "desk/desk_store.hpp"
#include "desk/queue_choice.hpp"
#include "domain_error.hpp"

#include <algorithm>
#include <cctype>
#include <ranges>
#include <tuple>
#include <utility>

namespace corvana::server::desk {

namespace {

constexpr const char* unknown_session = "会话不存在";
// Bounds both the sessions in customer_profile() and how far handover() looks back for a summary,
// so changing it affects both.
constexpr int earlier_sessions_shown = 20;
constexpr int tickets_shown = 20;

// A visitor who gave no name is told apart by the start of the session id.
std::string customer_name(const chat::SessionRecord& session) {
    if (!session.track.customer_name.empty()) {
        return session.track.customer_name;
    }
    std::string tag = session.id.substr(0, 4);
    // The lambda takes unsigned char because std::toupper is undefined for negative values. An id
    // starting "ab12" gives the tag "AB12".
    std::ranges::transform(tag, tag.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "访客 " + tag;
}

// The visitor's name, the channel and the waiting time of an item whose conversation is in place.
void describe(ConversationItem& item, std::int64_t now) {
    const auto& session = item.listed.session;
    // Queued at 100 and seen at 160 gives 60. A missing queued_at counts as now, and one later
    // than now is held at 0 rather than going negative.
    item.wait_seconds = session.status == chat::Status::waiting
                            ? std::max<std::int64_t>(0, now - session.queued_at.value_or(now))
                            : 0;
    item.customer_name = customer_name(session);
    item.channel = channel_code(session.track.source);
}

ConversationItem item_of(chat::ListedConversation listed, std::int64_t now) {
    ConversationItem item;
    // The conversation must be moved in before describe(), which reads it from the item.
    item.listed = std::move(listed);
    describe(item, now);
    return item;
}

chat::SessionRecord session_of(store::Database& db, auth::TenantId tenant, std::string_view id) {
    auto session = chat::find_session(db, id);
    // The lookup goes by id alone, so the tenant is checked here. Another tenant's session gets
    // the same error as a missing one, which keeps its existence hidden.
    if (!session || session->tenant_id != tenant) {
        throw DomainError(Failure::not_found, unknown_session);
    }
    return std::move(*session);
}

struct ReadMark {
    bool marked = false;        // the agent serves the conversation, or it is queued
    bool visitor_hears = false; // the agent serves it: the visitor is told it was read
};

// Needs a write callback, as it may change the database. An active conversation served by someone
// else, or a closed one, is left untouched, and the caller's role makes no difference: an admin
// who merely looks does not clear another agent's unread count.
ReadMark mark_read_in(store::Database& db, const auth::Caller& agent, const chat::SessionRecord& session) {
    const bool serving = session.status == chat::Status::active && session.agent_id == agent.user_id;
    const ReadMark mark{serving || session.status == chat::Status::waiting, serving};
    if (mark.marked) {
        chat::mark_read_by_agent(db, session.id);
    }
    return mark;
}

// The name of the agent who served a conversation; "" for a user that is gone.
std::string agent_name(store::Database& db, auth::UserId id) {
    const auto user = accounts::find_user(db, id);
    return user ? accounts::display_name(*user) : std::string();
}

} // namespace

ConversationService::ConversationService(store::Store& store, chat::ConversationEngine& engine,
                                         tickets::TicketService& tickets, Clock clock,
                                         const DeskOptions& options)
    : store_(store), engine_(engine), tickets_(tickets), clock_(std::move(clock)),
      closed_sessions_(options.closed_sessions), history_messages_(options.history_messages) {}

// The list's format, the caller, the tenant's list revision and, while a conversation waits, the
// second its waiting time is counted at.
std::string ConversationService::list_tag(store::Database& db, const auth::Caller& agent,
                                          std::int64_t now) const {
    const auto revision = chat::conversation_list_revision(db, agent.tenant());
    // Role and closed_sessions_ belong in the tag because list() passes both to the query, so
    // either can change the rows without a new revision.
    std::string tag = "\"l1-" + std::to_string(agent.tenant().value) + "-" +
                      std::to_string(agent.user_id.value) + "-" + std::string(auth::to_string(agent.role)) +
                      "-" + std::to_string(closed_sessions_) + "-" + std::to_string(revision.revision);
    // Waiting times grow without the revision moving, so the second must be part of the tag or an
    // outdated list would look current. With nobody waiting, the tag holds still until the
    // revision changes.
    if (revision.waiting) {
        tag += "-" + std::to_string(now);
    }
    return tag + "\"";
}

ConversationList ConversationService::list(const auth::Caller& agent) {
    // One reading of the clock serves both the tag and the waiting times, so the tag names the
    // very second the items show.
    const auto t = now();
    auto [rows, tag] = store_.read([&](store::Database& db) {
        return std::pair{chat::agent_conversations(db, agent.tenant(), agent.user_id,
                                                   agent.role == auth::Role::admin, closed_sessions_),
                         list_tag(db, agent, t)};
    });
    ConversationList list{{}, std::move(tag)};
    list.items.reserve(rows.size());
    for (auto& row : rows) {
        auto& item = list.items.emplace_back();
        item.listed = std::move(row);
        describe(item, t);
    }
    return list;
}

// Yields the tag list() would give at the same second, without fetching the conversations.
std::string ConversationService::list_tag(const auth::Caller& agent) {
    const auto t = now();
    return store_.read([&](store::Database& db) { return list_tag(db, agent, t); });
}

ConversationHistory ConversationService::history(const auth::Caller& agent, std::string_view session_id) {
    const auto tenant = agent.tenant();
    // A write although it mostly reads, since opening the conversation may mark it read.
    auto [listed, messages, read] = store_.write([&](store::Database& db) {
        auto found = chat::listed_conversation(db, tenant, session_id);
        if (!found) {
            throw DomainError(Failure::not_found, unknown_session);
        }
        const auto mark = mark_read_in(db, agent, found->session);
        if (mark.marked) {
            // The row was fetched before the marking, so its unread count is corrected by hand.
            found->unread = 0;
        }
        return std::tuple{std::move(*found), chat::recent_messages(db, session_id, history_messages_),
                          mark.visitor_hears};
    });
    if (read) {
        engine_.read(tenant, session_id, chat::Party::agent);
    }
    return {item_of(std::move(listed), now()), std::move(messages)};
}

void ConversationService::mark_read(const auth::Caller& agent, std::string_view session_id) {
    const bool read = store_.write([&](store::Database& db) {
        // session_of() throws for an unknown session, but one the agent neither serves nor finds
        // waiting is passed over silently. For a waiting one the unread mark is cleared and the
        // engine is not told.
        return mark_read_in(db, agent, session_of(db, agent.tenant(), session_id)).visitor_hears;
    });
    if (read) {
        engine_.read(agent.tenant(), session_id, chat::Party::agent);
    }
}

Handover ConversationService::handover(const auth::Caller& agent, std::string_view session_id) {
    return store_.read([&](store::Database& db) {
        const auto session = session_of(db, agent.tenant(), session_id);
        // Up to three lines in fixed order: transfer reason, the customer's last words, the last
        // summary. Whatever is missing is left out, so the result can be empty.
        std::vector<std::string> lines;
        if (const auto reason = chat::latest_transfer_reason(db, session.id); !reason.empty()) {
            lines.push_back("转人工原因：" + reason);
        }
        const auto recent = chat::recent_messages(db, session.id, 20);
        // Searches from the back, taking the customer message nearest the end. If none of these 20
        // is the customer's, the line is omitted.
        const auto last_said = std::find_if(recent.rbegin(), recent.rend(), [](const auto& message) {
            return message.sender == chat::Sender::customer;
        });
        if (last_said != recent.rend()) {
            lines.push_back("客户最近说：" + chat::preview_text(last_said->body));
        }
        Handover handover;
        for (const auto& past : chat::earlier_sessions(db, session, earlier_sessions_shown)) {
            // Takes the first closed session that has a summary and stops there; previous_agent
            // stays empty if there is none, or if it records no agent. The first 10 characters of
            // iso_time() are the date, as in "2025-03-01".
            if (past.status == chat::Status::closed && !past.summary.empty()) {
                lines.push_back("上次会话（" + iso_time(past.created_at).substr(0, 10) + "）小结：" +
                                past.summary);
                handover.previous_agent = past.agent_id ? agent_name(db, *past.agent_id) : "";
                break;
            }
        }
        for (const auto& line : lines) {
            handover.summary += (handover.summary.empty() ? "" : "\n") + line;
        }
        return handover;
    });
}

CustomerProfile ConversationService::customer_profile(const auth::Caller& agent,
                                                      std::string_view session_id) {
    CustomerProfile profile;
    // The phone is handed out of the callback because the ticket lookup below runs after it. A
    // session of another tenant throws here, before any ticket is asked for.
    const auto phone = store_.read([&](store::Database& db) {
        const auto session = session_of(db, agent.tenant(), session_id);
        profile.sessions = chat::earlier_sessions(db, session, earlier_sessions_shown);
        return session.track.customer_phone;
    });
    // The current session comes first, then the earlier ones, so tickets from any of them can be
    // found.
    std::vector<std::string> session_ids{std::string(session_id)};
    for (const auto& past : profile.sessions) {
        session_ids.push_back(past.session_id);
    }
    profile.tickets = tickets_.of_customer(agent, session_ids, phone, tickets_shown);
    return profile;
}

} // namespace corvana::server::desk
