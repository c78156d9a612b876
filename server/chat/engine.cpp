#include "chat/engine.hpp"

#include "accounts/account_store.hpp"
#include "auth/random.hpp"
#include "chat/chat_store.hpp"
#include "chat/decision.hpp"
#include "chat/transfer_rules.hpp"
#include "domain_error.hpp"
#include "tenancy/tenant_settings.hpp"
#include "uploads/upload_store.hpp"
#include "utf8.hpp"

namespace corvana::server::chat {

namespace {

using ChatStatus = chat::Status;

constexpr const char* unknown_session = "会话不存在或已失效";

bool english(const SessionRecord& session) {
    return session.track.lang == "en";
}

std::string setting_or(store::Database& db, TenantId tenant, std::string_view key,
                       std::string_view otherwise) {
    auto value = tenancy::find_setting(db, tenant, key);
    return value && !trim(*value).empty() ? std::move(*value) : std::string(otherwise);
}

std::string fallback_text(store::Database& db, const SessionRecord& session) {
    return english(session)
               ? setting_or(db, session.tenant_id, setting_keys::fallback_en, default_fallback_en)
               : setting_or(db, session.tenant_id, setting_keys::fallback, default_fallback);
}

std::string welcome_text(store::Database& db, const SessionRecord& session) {
    return english(session) ? setting_or(db, session.tenant_id, setting_keys::welcome_en, default_welcome_en)
                            : setting_or(db, session.tenant_id, setting_keys::welcome, default_welcome);
}

std::vector<std::string> quick_questions(store::Database& db, TenantId tenant, int fallback_count) {
    auto chosen = chosen_quick_questions(db, tenant);
    return chosen ? std::move(*chosen) : popular_questions(db, tenant, fallback_count);
}

SessionRecord session_or_throw(store::Database& db, std::string_view id) {
    auto session = find_session(db, id);
    if (!session) {
        throw DomainError(Failure::not_found, unknown_session);
    }
    return std::move(*session);
}

SessionRecord session_of_tenant(store::Database& db, std::string_view id, TenantId tenant) {
    auto session = find_session(db, id);
    if (!session || session->tenant_id != tenant) {
        throw DomainError(Failure::not_found, "会话不存在");
    }
    return std::move(*session);
}

TenantId serving_tenant(store::Database& db, const StartRequest& request, const EngineOptions& options) {
    if (request.company_id || options.default_tenant) {
        const auto id = request.company_id ? TenantId{*request.company_id} : *options.default_tenant;
        const auto tenant = accounts::find_tenant(db, id);
        if (!tenant) {
            throw request.company_id ? DomainError(Failure::not_found, "企业不存在")
                                     : DomainError(Failure::unavailable, "在线客服暂未开通");
        }
        if (tenant->status != "enabled") {
            throw DomainError(Failure::forbidden, "该企业的在线客服暂不可用");
        }
        return tenant->id;
    }
    const auto first = accounts::first_enabled_tenant(db);
    if (!first) {
        throw DomainError(Failure::unavailable, "在线客服暂未开通");
    }
    return first->id;
}

VisitorTrack bounded(VisitorTrack track) {
    for (auto* field : {&track.customer_name, &track.customer_phone, &track.source, &track.landing_page,
                        &track.referer, &track.utm_source, &track.utm_medium, &track.utm_campaign,
                        &track.user_agent, &track.client_address}) {
        *field = utf8_prefix(trim(*field), max_track_chars);
    }
    track.lang = track.lang == "en" ? "en" : "zh";
    return track;
}

// Puts the conversation in the queue with its hand-over log entry.
events::TransferRequested hand_over(store::Database& db, const SessionRecord& session,
                                    TransferTrigger trigger, int snapshot_messages, std::int64_t now) {
    set_status(db, session.id, ChatStatus::waiting, now);
    insert_transfer_log(db, session, trigger, snapshot_messages, now);
    return {session.tenant_id, session.id, std::move(trigger.type), std::move(trigger.detail)};
}

events::MessagePosted posted_event(const SessionRecord& session, MessageRecord message, PeerId origin = 0) {
    return {session.tenant_id, std::move(message), origin, session.status, session.agent_id};
}

std::string display_name_of(const auth::Caller& agent) {
    return agent.nickname.empty() ? agent.username : agent.nickname;
}

NewMessage bot_reply(std::string text, std::optional<std::int64_t> knowledge_id = std::nullopt) {
    NewMessage reply;
    reply.sender = Sender::ai;
    reply.body.content = std::move(text);
    reply.knowledge_id = knowledge_id;
    return reply;
}

bool is_web_address(std::string_view url) {
    return (url.starts_with("http://") || url.starts_with("https://")) && url.size() > 8 &&
           url.find_first_of(" \t\r\n<>\"'`") == std::string_view::npos;
}

} // namespace

MessageContent checked_content(MessageContent body) {
    if (utf8_length(body.content) > max_content_chars) {
        throw DomainError(Failure::invalid, "消息不能超过 4000 个字符");
    }
    if (body.media_type == "text") {
        body.media_type.clear();
    }
    if (body.media_type.empty()) {
        body.media_url.clear();
        body.file_name.clear();
        if (trim(body.content).empty()) {
            throw DomainError(Failure::invalid, "消息不能为空");
        }
        return body;
    }
    if (body.media_type == "link") {
        if (!is_web_address(body.media_url)) {
            throw DomainError(Failure::invalid, "链接地址无效");
        }
    } else if (body.media_type == "image" || body.media_type == "video" || body.media_type == "audio" ||
               body.media_type == "file") {
        if (!uploads::is_upload_url(body.media_url)) {
            throw DomainError(Failure::invalid, "文件地址无效");
        }
    } else {
        throw DomainError(Failure::invalid, "不支持的消息类型");
    }
    body.file_name = utf8_prefix(trim(body.file_name), max_file_name_chars);
    return body;
}

ConversationEngine::ConversationEngine(store::Store& store, EventBus& bus, KnowledgeBase& knowledge,
                                       Clock clock, EngineOptions options)
    : store_(store), bus_(bus), knowledge_(knowledge), clock_(std::move(clock)), options_(options) {}

StartAnswer ConversationEngine::start(const StartRequest& request) {
    if (utf8_length(request.client_id) > max_client_id_chars) {
        throw DomainError(Failure::invalid, "访客标识过长");
    }
    const auto track = bounded(request.track);
    auto [answer, started] = store_.write([&](store::Database& db) {
        const auto tenant = serving_tenant(db, request, options_);
        const auto t = now();
        std::optional<SessionRecord> session;
        if (!request.session_id.empty() && !request.client_id.empty()) {
            session = find_session(db, request.session_id);
            if (session && (session->tenant_id != tenant || session->client_id != request.client_id ||
                            session->status == ChatStatus::closed)) {
                session.reset();
            }
        }
        const bool reused = session.has_value();
        if (reused) {
            refresh_session(db, session->id, track, t);
            session = find_session(db, session->id);
        } else {
            SessionRecord fresh;
            fresh.id = auth::random_hex(16);
            fresh.tenant_id = tenant;
            fresh.client_id = request.client_id;
            fresh.track = track;
            fresh.bot_id = request.bot_id;
            fresh.created_at = t;
            fresh.updated_at = t;
            insert_session(db, fresh);
            session = std::move(fresh);
        }
        StartAnswer started_answer{session->id, session->status,
                                   quick_questions(db, tenant, options_.quick_questions), reused,
                                   welcome_text(db, *session)};
        return std::pair{std::move(started_answer), events::SessionStarted{tenant, session->id, reused}};
    });
    bus_.publish(started);
    return answer;
}

std::optional<SessionRecord> ConversationEngine::session(std::string_view id) {
    return store_.read([&](store::Database& db) { return find_session(db, id); });
}

MessageRecord ConversationEngine::visitor_message(std::string_view session_id, MessageContent body,
                                                  PeerId origin) {
    body = checked_content(std::move(body));
    std::vector<Event> happened;
    auto posted = store_.write([&](store::Database& db) {
        happened.clear(); // of an earlier run that lost to a concurrent write
        auto session = session_or_throw(db, session_id);
        const auto t = now();
        if (session.status == ChatStatus::closed) {
            set_status(db, session.id, ChatStatus::ai, t);
            session.status = ChatStatus::ai;
        }
        auto message =
            insert_message(db, session, NewMessage{Sender::customer, body, std::nullopt, std::nullopt}, t);
        happened.emplace_back(posted_event(session, message, origin));
        if (session.status != ChatStatus::ai) {
            return message; // a human serves it, or will
        }

        if (!body.media_type.empty()) {
            auto reply = insert_message(db, session, bot_reply(fallback_text(db, session)), t);
            happened.emplace_back(posted_event(session, std::move(reply)));
            return message;
        }

        const auto rules = load_transfer_rules(db, session.tenant_id);
        std::vector<std::shared_ptr<const KnowledgeIndex>> held;
        if (session.bot_id) {
            held.push_back(knowledge_.index(db, session.tenant_id, session.bot_id));
        }
        held.push_back(knowledge_.index(db, session.tenant_id));
        std::vector<const KnowledgeIndex*> indexes;
        indexes.reserve(held.size());
        for (const auto& index : held) {
            indexes.push_back(index.get());
        }
        const auto decision = decide(rules, indexes, body.content, options_.match_threshold);

        switch (decision.kind) {
        case Decision::Kind::transfer: {
            const auto& rule = *decision.rule;
            TransferTrigger trigger{rule.rule_type, "命中规则「" + rule.name + "」", rule.keywords_hit,
                                    rule.rule_id, rule.score};
            happened.emplace_back(hand_over(db, session, std::move(trigger), options_.snapshot_messages, t));
            break;
        }
        case Decision::Kind::knowledge: {
            const auto& match = *decision.answer;
            count_knowledge_hit(db, match.id);
            auto reply = insert_message(db, session, bot_reply(match.answer, match.id), t);
            happened.emplace_back(posted_event(session, std::move(reply)));
            break;
        }
        case Decision::Kind::fallback: {
            insert_knowledge_miss(db, session, body.content, t);
            auto reply = insert_message(db, session, bot_reply(fallback_text(db, session)), t);
            happened.emplace_back(posted_event(session, std::move(reply)));
            break;
        }
        }
        return message;
    });
    for (const auto& event : happened) {
        bus_.publish(event);
    }
    return posted;
}

TransferOutcome ConversationEngine::request_transfer(std::string_view session_id) {
    std::optional<events::TransferRequested> queued;
    const auto outcome = store_.write([&](store::Database& db) {
        queued.reset(); // of an earlier run that lost to a concurrent write
        const auto session = session_or_throw(db, session_id);
        if (session.status == ChatStatus::waiting || session.status == ChatStatus::active) {
            return TransferOutcome{session.status, false};
        }
        queued = hand_over(db, session, {"manual", "访客点击转人工", {}, std::nullopt, 0},
                           options_.snapshot_messages, now());
        return TransferOutcome{ChatStatus::waiting, true};
    });
    if (queued) {
        bus_.publish(*queued);
    }
    return outcome;
}

void ConversationEngine::rate(std::string_view session_id, int star, std::string_view note) {
    if (star < 1 || star > 5) {
        throw DomainError(Failure::invalid, "评分须为 1 到 5 星");
    }
    if (utf8_length(note) > max_rating_note_chars) {
        throw DomainError(Failure::invalid, "评价内容不能超过 120 个字符");
    }
    const auto tenant = store_.write([&](store::Database& db) {
        const auto session = session_or_throw(db, session_id);
        set_rating(db, session.id, star, note, now());
        return session.tenant_id;
    });
    bus_.publish(events::SessionRated{tenant, std::string(session_id), star, std::string(note)});
}

void ConversationEngine::typing(TenantId tenant, std::string_view session_id, Party party, bool typing) {
    bus_.publish(events::Typing{tenant, std::string(session_id), party, typing});
}

void ConversationEngine::read(TenantId tenant, std::string_view session_id, Party party) {
    if (party == Party::visitor) {
        store_.write([&](store::Database& db) { mark_read_by_visitor(db, session_id); });
    }
    bus_.publish(events::Read{tenant, std::string(session_id), party});
}

std::vector<MessageRecord> ConversationEngine::unread_by_visitor(std::string_view session_id) {
    constexpr int most = 100;
    return store_.read([&](store::Database& db) { return chat::unread_by_visitor(db, session_id, most); });
}

void ConversationEngine::verify_phone(std::string_view session_id, std::string_view phone) {
    store_.write([&](store::Database& db) {
        session_or_throw(db, session_id);
        set_verified_phone(db, session_id, phone, now());
    });
}

void ConversationEngine::accept(std::string_view session_id, const auth::Caller& agent) {
    const auto accepted = store_.write([&](store::Database& db) {
        const auto session = session_of_tenant(db, session_id, agent.tenant());
        if (session.status == ChatStatus::closed) {
            throw DomainError(Failure::conflict, "会话已结束");
        }
        if (session.status == ChatStatus::active) {
            if (session.agent_id == agent.user_id) {
                return std::optional<events::SessionAccepted>{};
            }
            throw DomainError(Failure::conflict, "会话已被其他坐席接入");
        }
        const auto t = now();
        set_status(db, session.id, ChatStatus::active, t);
        set_agent(db, session.id, agent.user_id, t);
        return std::optional(events::SessionAccepted{session.tenant_id, session.id, agent.user_id,
                                                     display_name_of(agent), std::nullopt});
    });
    if (accepted) {
        bus_.publish(*accepted);
    }
}

void ConversationEngine::take_over(std::string_view session_id, const auth::Caller& admin) {
    const auto taken = store_.write([&](store::Database& db) {
        const auto session = session_of_tenant(db, session_id, admin.tenant());
        if (session.status != ChatStatus::active) {
            throw DomainError(Failure::conflict, "只能接管服务中的会话");
        }
        if (session.agent_id == admin.user_id) {
            return std::optional<events::SessionAccepted>{};
        }
        set_agent(db, session.id, admin.user_id, now());
        return std::optional(events::SessionAccepted{session.tenant_id, session.id, admin.user_id,
                                                     display_name_of(admin), session.agent_id});
    });
    if (taken) {
        bus_.publish(*taken);
    }
}

MessageRecord ConversationEngine::agent_message(std::string_view session_id, const auth::Caller& agent,
                                                MessageContent body) {
    auto original = std::move(body.content_original);
    body = checked_content(std::move(body));
    body.content_original = std::move(original);
    return post_as_agent(session_id, agent, body, [&agent](const SessionRecord& session) {
        if (session.status != ChatStatus::active || session.agent_id != agent.user_id) {
            throw DomainError(Failure::conflict,
                              session.status == ChatStatus::closed ? "会话已结束" : "请先接入该会话");
        }
    });
}

MessageRecord ConversationEngine::invite(std::string_view session_id, const auth::Caller& agent,
                                         std::string_view content) {
    MessageContent body;
    body.content = std::string(content);
    return post_as_agent(session_id, agent, checked_content(std::move(body)),
                         [&agent](const SessionRecord& session) {
                             if (session.status == ChatStatus::closed) {
                                 throw DomainError(Failure::conflict, "会话已结束");
                             }
                             if (session.status == ChatStatus::active && session.agent_id != agent.user_id) {
                                 throw DomainError(Failure::conflict, "会话已被其他坐席接入");
                             }
                         });
}

MessageRecord ConversationEngine::post_as_agent(std::string_view session_id, const auth::Caller& agent,
                                                const MessageContent& body,
                                                const std::function<void(const SessionRecord&)>& allowed) {
    auto [session, message] = store_.write([&](store::Database& db) {
        auto current = session_of_tenant(db, session_id, agent.tenant());
        allowed(current);
        auto stored = insert_message(db, current, {Sender::agent, body, std::nullopt, agent.user_id}, now());
        return std::pair{std::move(current), std::move(stored)};
    });
    bus_.publish(posted_event(session, message));
    return message;
}

void ConversationEngine::close(std::string_view session_id, const auth::Caller& agent,
                               std::string_view summary) {
    const auto closed = store_.write([&](store::Database& db) {
        const auto session = session_of_tenant(db, session_id, agent.tenant());
        if (session.status == ChatStatus::closed) {
            return std::optional<events::SessionClosed>{};
        }
        if (session.status == ChatStatus::active && session.agent_id != agent.user_id &&
            agent.role != auth::Role::admin) {
            throw DomainError(Failure::conflict, "会话由其他坐席服务中");
        }
        set_status(db, session.id, ChatStatus::closed, now());
        set_summary(db, session.id, utf8_prefix(summary, max_content_chars));
        return std::optional(
            events::SessionClosed{session.tenant_id, session.id, agent.user_id, std::string(summary)});
    });
    if (closed) {
        bus_.publish(*closed);
    }
}

std::vector<MessageRecord> ConversationEngine::history(TenantId tenant, std::string_view session_id,
                                                       int limit) {
    return store_.read([&](store::Database& db) {
        const auto session = find_session(db, session_id);
        return session && session->tenant_id == tenant ? recent_messages(db, session_id, limit)
                                                       : std::vector<MessageRecord>{};
    });
}

} // namespace corvana::server::chat
