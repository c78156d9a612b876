/*
 * Carries conversations through their life: opening, visitor messages and their answers,
 * hand-overs, agent actions, rating and closing. The methods that change a session check and
 * change it inside one store write and publish events after that write has returned, so listeners
 * do not hear of a change that was not kept. A visitor's text passes three stages: flows run
 * before the write, the write stores the message and acts on what decide returns, and the language
 * model is asked afterwards and posts in a second write. A write may run again, so its lambda
 * first clears what it gathers outside itself.
 */
#include "chat/engine.hpp"

#include "accounts/account_store.hpp"
#include "auth/random.hpp"
#include "bots/bot_store.hpp"
#include "chat/chat_store.hpp"
#include "chat/decision.hpp"
#include "chat/transfer_rules.hpp"
#include "domain_error.hpp"
#include "log.hpp"
#include "moderation/sensitive_store.hpp"
#include "tenancy/console_settings.hpp"
#include "uploads/tenant_files.hpp"
#include "uploads/upload_store.hpp"
#include "utf8.hpp"

#include <algorithm>

namespace corvana::server::chat {

namespace {

using ChatStatus = chat::Status;

constexpr const char* unknown_session = "会话不存在或已失效";

bool english(const SessionRecord& session) {
    return session.track.lang == "en";
}

namespace keys = tenancy::setting_keys;

std::string fallback_text(store::Database& db, const SessionRecord& session) {
    return tenancy::setting_text(db, session.tenant_id,
                                 english(session) ? keys::fallback_en : keys::fallback_zh);
}

std::string welcome_text(store::Database& db, const SessionRecord& session) {
    return tenancy::setting_text(db, session.tenant_id,
                                 english(session) ? keys::welcome_en : keys::welcome_zh);
}

// The tenant's own quick questions in the page's language; in Chinese, the most asked knowledge
// when it chose none.
std::vector<std::string> quick_questions(store::Database& db, const SessionRecord& session, int popular) {
    // English pages get no popular questions as a filler: an empty English list stays empty.
    if (english(session)) {
        return tenancy::setting_lines(db, session.tenant_id, keys::quick_questions_en);
    }
    auto chosen = tenancy::setting_lines(db, session.tenant_id, keys::quick_questions_zh);
    return chosen.empty() ? popular_questions(db, session.tenant_id, popular) : chosen;
}

// The bot channel a conversation came through: the one its page reported, else the web.
std::string_view channel_of(const SessionRecord& session) {
    // The result may be a view of the session's own string, so it must not outlive the session.
    const auto& source = session.track.source;
    return std::ranges::find(bots::channel_types, source) != bots::channel_types.end()
               ? std::string_view(source)
               : "web";
}

std::vector<BotRoute> routes_of(const std::vector<bots::Bot>& all) {
    std::vector<BotRoute> routes;
    routes.reserve(all.size());
    for (const auto& bot : all) {
        routes.push_back({bot.id, bot.form.channel_types, bot.form.routing_keywords, bot.form.is_default,
                          bot.form.active, bot.default_order});
    }
    return routes;
}

constexpr std::string_view service_guidance =
    "请用简洁、友好的语言回答客户的问题；不确定的信息不要编造，可以建议客户点击「转人工」联系人工客服。";

// The model's instructions: the bot's persona, else the general assistant's, and the page's language.
std::string system_prompt(const SessionRecord& session, std::string_view persona) {
    // The persona replaces only the opening line; the service guidance follows it in either case.
    std::string prompt = persona.empty() ? std::string("你是企业的在线智能客服助手。") : std::string(persona);
    prompt += "\n";
    prompt += service_guidance;
    if (english(session)) {
        prompt += "\nThe customer writes in English: answer in English.";
    }
    return prompt;
}

// Turns a missing session into a not_found failure, which ends the caller's lambda before it
// changes anything. The record returned is a snapshot: later changes to the row do not show in it.
SessionRecord session_or_throw(store::Database& db, std::string_view id) {
    auto session = find_session(db, id);
    if (!session) {
        throw DomainError(Failure::not_found, unknown_session);
    }
    return std::move(*session);
}

// A session of another tenant fails exactly like an unknown one, so the answer does not tell that
// the id exists. The agent actions go through here before they change a row.
SessionRecord session_of_tenant(store::Database& db, std::string_view id, TenantId tenant) {
    auto session = find_session(db, id);
    if (!session || session->tenant_id != tenant) {
        throw DomainError(Failure::not_found, "会话不存在");
    }
    return std::move(*session);
}

// The page's company comes first, then the configured default, then the first enabled tenant. A
// company or default that is missing or not enabled fails instead of falling on to the next
// choice, so a visitor who asked for one company is not served by another.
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

// Brings the visitor's track within bounds before it is stored. Each listed text is trimmed first,
// so that outer space does not use up the limit, and then cut to max_track_chars. The language
// ends as "en" or "zh" whatever the page sent: "fr" becomes "zh".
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
    // The trigger's texts are moved out here, so the log entry above has to be written first.
    return {session.tenant_id, session.id, std::move(trigger.type), std::move(trigger.detail)};
}

// The event carries the status and agent of the record passed in, not of a fresh read. A caller
// that changed the row must change its copy too, as visitor_message does when it reopens a closed
// session.
events::MessagePosted posted_event(const SessionRecord& session, MessageRecord message, PeerId origin = 0) {
    return {session.tenant_id, std::move(message), origin, session.status, session.agent_id};
}

std::string display_name_of(const auth::Caller& agent) {
    return agent.nickname.empty() ? agent.username : agent.nickname;
}

NewMessage bot_reply(std::string text, AnswerSource source,
                     std::optional<std::int64_t> knowledge_id = std::nullopt) {
    NewMessage reply;
    reply.sender = Sender::ai;
    reply.body.content = std::move(text);
    reply.knowledge_id = knowledge_id;
    reply.source = std::move(source);
    return reply;
}

// What the pipeline reads of the tenant for one message of the conversation.
struct PipelineParts {
    // These members own what the PipelineInput made by input_of points at, so the parts must stay
    // alive and unchanged until decide has returned.
    bool bot_serves = false;
    bool ai_enabled = false;
    std::shared_ptr<const SensitiveMatcher> sensitive;
    std::vector<TransferRule> rules;
    std::vector<bots::Bot> bots;
    std::vector<BotRoute> routes;
};

// The sensitive words are loaded for every conversation, since decide scans before it looks at who
// serves. The rest is read only while the bot serves: otherwise decide returns `human` before it
// looks at any of it, and `ai_enabled` staying false has no effect.
PipelineParts pipeline_parts(store::Database& db, const SessionRecord& session,
                             const AnsweringParts& answering) {
    PipelineParts parts;
    parts.bot_serves = session.status == ChatStatus::ai;
    parts.sensitive = answering.sensitive_words ? answering.sensitive_words(db, session.tenant_id)
                                                : std::shared_ptr<const SensitiveMatcher>{};
    if (parts.bot_serves) {
        parts.ai_enabled = tenancy::ai_enabled(db, session.tenant_id);
        parts.rules = load_transfer_rules(db, session.tenant_id);
        parts.bots = bots::all_bots(db, session.tenant_id);
        parts.routes = routes_of(parts.bots);
    }
    return parts;
}

// Only views and pointers go in, so `parts`, `session` and `body` must outlive the result. A
// message with a media type gives empty text, which leads decide to `fallback` when the bot serves
// and AI is on. `flow` stays null until the caller sets it.
PipelineInput input_of(const PipelineParts& parts, const SessionRecord& session, const MessageContent& body,
                       double threshold) {
    return {.text = body.media_type.empty() ? std::string_view(body.content) : std::string_view{},
            .channel = channel_of(session),
            .bot_serves = parts.bot_serves,
            .ai_enabled = parts.ai_enabled,
            .sensitive = parts.sensitive.get(),
            .rules = &parts.rules,
            .bots = &parts.routes,
            .named_bot = session.bot_id,
            .threshold = threshold};
}

bool is_web_address(std::string_view url) {
    return (url.starts_with("http://") || url.starts_with("https://")) && url.size() > 8 &&
           url.find_first_of(" \t\r\n<>\"'`") == std::string_view::npos;
}

} // namespace

// Brings a message into its one stored shape or throws. Plain text ends with an empty media type,
// no address and no file name; a link needs a web address, and the other four types need an
// address that is_upload_url accepts. Content may be empty only beside a link or file.
MessageContent checked_content(MessageContent body) {
    // The limit counts characters, not bytes, and holds for the text beside a file as well. The
    // failure text spells the number out, so the two must change together.
    if (utf8_length(body.content) > max_content_chars) {
        throw DomainError(Failure::invalid, "消息不能超过 4000 个字符");
    }
    // "text" and an empty type mean the same, and the code further on tests only for empty.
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

// Carries what the model call needs out of the write by value, so that the call can run without
// the store being held.
struct ConversationEngine::ModelQuestion {
    std::string session_id;
    llm::Endpoint endpoint;
    std::vector<llm::Message> messages;
    std::optional<std::int64_t> bot;
    std::string question;
};

ConversationEngine::ConversationEngine(store::Store& store, EventBus& bus, KnowledgeBase& knowledge,
                                       Clock clock, EngineOptions options, AnsweringParts answering)
    : store_(store), bus_(bus), knowledge_(knowledge), clock_(std::move(clock)), options_(options),
      answering_(std::move(answering)) {}

// Shares serving_tenant with start, so for the same company id both settle on the same tenant and
// fail for the same reasons.
TenantId ConversationEngine::tenant_for_page(std::optional<std::int64_t> company_id) {
    StartRequest request;
    request.company_id = company_id;
    return store_.read([&](store::Database& db) { return serving_tenant(db, request, options_); });
}

// Resumes or opens a visitor's conversation. To be resumed, a session must be found by its id,
// belong to the same tenant and client id, and not be closed; in any other case, an unknown id
// included, the visitor gets a new conversation rather than a failure.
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
        // Refreshing changes the row, so the record is read again before its track picks the
        // language of the texts below.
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
                                   quick_questions(db, *session, options_.quick_questions), reused,
                                   welcome_text(db, *session)};
        return std::pair{std::move(started_answer), events::SessionStarted{tenant, session->id, reused}};
    });
    bus_.publish(started);
    return answer;
}

std::optional<SessionRecord> ConversationEngine::session(std::string_view id) {
    return store_.read([&](store::Database& db) { return find_session(db, id); });
}

// Takes in a visitor's message and lets the pipeline answer it. It returns the stored visitor
// message, not the reply: replies go out as events, and a blocked message throws `forbidden`. When
// the model has to answer, this call waits for it.
MessageRecord ConversationEngine::visitor_message(std::string_view session_id, MessageContent body,
                                                  PeerId origin) {
    body = checked_content(std::move(body));
    // The write only points at this local, so if the write runs again it uses the same answer and
    // the flows do not run twice.
    const auto flow =
        body.media_type.empty() ? answer_with_flows(session_id, body.content) : std::optional<FlowAnswer>{};
    std::vector<Event> happened;
    std::optional<ModelQuestion> question;
    bool blocked = false;
    auto posted = store_.write([&](store::Database& db) {
        // Of an earlier run that lost to a concurrent write.
        happened.clear();
        question.reset();
        blocked = false;

        auto session = session_or_throw(db, session_id);
        const auto tenant = session.tenant_id;
        const auto t = now();
        // A new message reopens a closed conversation for the bot. The copy is changed along with
        // the row, because the pipeline and the events read the copy.
        if (session.status == ChatStatus::closed) {
            set_status(db, session.id, ChatStatus::ai, t);
            session.status = ChatStatus::ai;
        }

        // The decision is made on the session as it is now. If an agent accepted it while the
        // flows ran, decide returns `human` and the flow's replies are not posted.
        const auto parts = pipeline_parts(db, session, answering_);
        auto input = input_of(parts, session, body, options_.match_threshold);
        input.flow = flow ? &*flow : nullptr;
        // decide gets only a raw pointer from the lookup; `held` keeps the view behind it alive
        // while the decision is made and used.
        std::vector<KnowledgeBase::View> held;
        const auto decision = decide(input, [&](std::optional<std::int64_t> bot) {
            held.push_back(knowledge_.index(db, tenant, bot));
            return held.back().get();
        });

        // Returns normally instead of throwing, so that the write ends as a success and keeps the
        // entry about the blocked message. The flag makes the method throw afterwards, so the
        // empty record does not reach the caller.
        if (decision.kind == Decision::Kind::blocked) {
            moderation::insert_blocked_message(db, tenant, session.id, body.content,
                                               decision.sensitive.blocked, t);
            blocked = true;
            return MessageRecord{};
        }
        // Stored ahead of any reply, so that the answer follows the question in the history, and
        // together with the flagged words of the scan.
        NewMessage visitor{Sender::customer, body, std::nullopt,
                           std::nullopt,     {},   decision.sensitive.flagged};
        auto message = insert_message(db, session, visitor, t);
        happened.emplace_back(posted_event(session, message, origin));
        // Covers only flows that failed without giving an answer. A flow that answered is recorded
        // in its own case below, so no run is recorded twice.
        if (flow && !flow->answers && flow->record) {
            flow->record(db, session.id, t);
        }

        // Stores a reply and queues its event in one step, so the events leave in the order in
        // which the messages were stored.
        const auto post_reply = [&](const NewMessage& reply) {
            happened.emplace_back(posted_event(session, insert_message(db, session, reply, t)));
        };
        switch (decision.kind) {
        // `blocked` has already returned above, and `human` needs no more than the stored message
        // and its event.
        case Decision::Kind::blocked:
        case Decision::Kind::human:
            break;
        case Decision::Kind::ai_disabled:
            happened.emplace_back(hand_over(db, session,
                                            {"ai_disabled", "AI 自动应答已关闭，转人工", {}, std::nullopt, 0},
                                            options_.snapshot_messages, t));
            break;
        // decide fills `rule` whenever it returns `transfer`, so the optional can be read without
        // a test.
        case Decision::Kind::transfer: {
            const auto& rule = *decision.rule;
            TransferTrigger trigger{rule.rule_type, "命中规则「" + rule.name + "」", rule.keywords_hit,
                                    rule.rule_id, rule.score};
            happened.emplace_back(hand_over(db, session, std::move(trigger), options_.snapshot_messages, t));
            break;
        }
        // decide returns `flow` only for a non-null answer. The replies go in first, then the
        // hand-over, and the run is recorded once both are in the store.
        case Decision::Kind::flow:
            for (const auto& text : flow->replies) {
                post_reply(bot_reply(text, {"flow", std::nullopt, {}}));
            }
            if (flow->hand_over) {
                happened.emplace_back(hand_over(db, session,
                                                {"flow", flow->hand_over_detail, {}, std::nullopt, 0},
                                                options_.snapshot_messages, t));
            }
            if (flow->record) {
                flow->record(db, session.id, t);
            }
            break;
        // One entry can give two messages: its answer text, then its attachment with empty text.
        // The attachment is sent only when find_tenant_file finds it for this tenant; otherwise
        // the text stands alone. Both messages carry the entry's id.
        case Decision::Kind::knowledge: {
            const auto& match = *decision.answer;
            const auto attachment = count_knowledge_hit(db, match.id);
            post_reply(bot_reply(match.answer, {"knowledge", decision.bot, {}}, match.id));
            if (const auto file = uploads::find_tenant_file(db, tenant, attachment)) {
                auto sent = bot_reply({}, {"knowledge", decision.bot, {}}, match.id);
                sent.body.media_type = file->media_type;
                sent.body.media_url = attachment;
                sent.body.file_name = file->file_name;
                post_reply(sent);
            }
            break;
        }
        case Decision::Kind::fallback:
            post_reply(bot_reply(fallback_text(db, session), {"fallback", decision.bot, {}}));
            break;
        case Decision::Kind::model: {
            // An endpoint needs both the model and the endpoint look-up to be set, and a tenant
            // can still have none. The question is then noted as a miss and the fallback text
            // answers within this same write.
            auto endpoint = answering_.model && answering_.model_endpoint
                                ? answering_.model_endpoint(db, tenant)
                                : std::nullopt;
            if (!endpoint) {
                insert_knowledge_miss(db, session, body.content, t);
                post_reply(bot_reply(fallback_text(db, session), {"fallback", decision.bot, {}}));
                break;
            }
            std::string persona;
            // The projection wraps each id in an optional, so an empty `decision.bot` equals none
            // of them. The persona then stays empty, which makes system_prompt use the general
            // assistant.
            const auto bot = std::ranges::find(parts.bots, decision.bot,
                                               [](const bots::Bot& b) { return std::optional(b.id); });
            if (bot != parts.bots.end()) {
                persona = bot->form.description;
            }
            std::vector<llm::Message> messages{{"system", system_prompt(session, persona)}};
            // Nothing else adds the visitor's question to the prompt, so it has to be stored
            // before this read. Media messages and system notes are left out, and replies of the
            // bot and of agents both count as "assistant".
            for (const auto& earlier : recent_messages(db, session.id, options_.model_context)) {
                if (earlier.body.media_type.empty() && earlier.sender != Sender::system) {
                    messages.push_back(
                        {earlier.sender == Sender::customer ? "user" : "assistant", earlier.body.content});
                }
            }
            question = ModelQuestion{session.id, std::move(*endpoint), std::move(messages), decision.bot,
                                     body.content};
            break;
        }
        }
        return message;
    });
    if (blocked) {
        throw DomainError(Failure::forbidden, std::string(blocked_notice));
    }
    // The visitor's message is published before the model is asked, so listeners see it without
    // waiting for the answer.
    for (const auto& event : happened) {
        bus_.publish(event);
    }
    if (question) {
        answer_with_model(*question);
    }
    return posted;
}

// Works out whether the flows have a turn on this text and runs them if so. nullopt leaves the
// message to the other steps, and a failure is logged rather than passed on.
std::optional<FlowAnswer> ConversationEngine::answer_with_flows(std::string_view session_id,
                                                                std::string_view text) {
    if (!answering_.flows || trim(text).empty()) {
        return std::nullopt;
    }
    try {
        // The read only chooses the runner and hands it out; the flows themselves run after the
        // read has ended. An empty runner means they have no turn.
        const auto runner = store_.read([&](store::Database& db) -> FlowRunner {
            auto session = find_session(db, session_id);
            if (!session) {
                return {};
            }
            if (session->status == ChatStatus::closed) {
                session->status = ChatStatus::ai; // the message opens it again
            }
            auto published = answering_.flows(db, session->tenant_id);
            if (!published) {
                return published; // most tenants publish no flow: nothing more to read
            }
            const auto parts = pipeline_parts(db, *session, answering_);
            MessageContent body;
            body.content = std::string(text);
            // A trial run of decide with neither a flow answer nor knowledge. `model` is its last
            // outcome, so reaching it means that no earlier step took the message. A message that
            // hits a transfer rule, for example, gives `transfer` here and the flows stay unrun.
            const auto reached =
                decide(input_of(parts, *session, body, options_.match_threshold),
                       [](std::optional<std::int64_t>) -> const KnowledgeIndex* { return nullptr; });
            return reached.kind == Decision::Kind::model ? published : FlowRunner{};
        });
        return runner ? runner(text) : std::nullopt;
    } catch (const std::exception& failure) {
        // The message goes on down the pipeline without the flows.
        log::error("published flows failed on a visitor's message: " + std::string(failure.what()));
        return std::nullopt;
    }
}

// Posts a flow's answer apart from a visitor's message, without a pipeline decision. An unknown
// session, or one of another tenant, is passed over without a failure or an event.
void ConversationEngine::post_flow_answer(TenantId tenant, std::string_view session_id,
                                          const FlowAnswer& answer) {
    std::vector<Event> happened;
    store_.write([&](store::Database& db) {
        happened.clear(); // of an earlier run that lost to a concurrent write
        const auto session = find_session(db, session_id);
        if (!session || session->tenant_id != tenant) {
            return;
        }
        const auto t = now();
        for (const auto& text : answer.replies) {
            happened.emplace_back(posted_event(
                *session, insert_message(db, *session, bot_reply(text, {"flow", std::nullopt, {}}), t)));
        }
        // Only a conversation that the bot serves is handed over; one that already waits or has an
        // agent would otherwise be queued again. The replies above are posted in any status.
        if (answer.hand_over && session->status == ChatStatus::ai) {
            happened.emplace_back(hand_over(db, *session,
                                            {"flow", answer.hand_over_detail, {}, std::nullopt, 0},
                                            options_.snapshot_messages, t));
        }
        if (answer.record) {
            answer.record(db, session->id, t);
        }
    });
    for (const auto& event : happened) {
        bus_.publish(event);
    }
}

void ConversationEngine::answer_with_model(const ModelQuestion& question) {
    // The visitor's message is in; a failure from here on costs the answer, not the message.
    try {
        // An empty result is not an error: the fallback text answers in its place.
        const auto answer = answering_.model->complete(question.endpoint, question.messages);
        std::optional<Event> replied;
        store_.write([&](store::Database& db) {
            replied.reset();
            // Time has passed since the question was stored, so the status is read again. When the
            // bot no longer serves, nothing is posted or recorded and `replied` stays empty.
            const auto session = find_session(db, question.session_id);
            if (!session || session->status != ChatStatus::ai) {
                return; // a human took it meanwhile
            }
            const auto t = now();
            // The question is noted as a knowledge miss whether or not the model answered, with
            // the model's answer beside it or "" when there was none.
            insert_knowledge_miss(db, *session, question.question, t, answer.value_or(""));
            auto reply = answer ? bot_reply(*answer, {"model", question.bot, question.endpoint.model})
                                : bot_reply(fallback_text(db, *session), {"fallback", question.bot, {}});
            replied = posted_event(*session, insert_message(db, *session, reply, t));
        });
        if (replied) {
            bus_.publish(*replied);
        }
    } catch (const std::exception& failure) {
        log::error("model answer for a conversation failed: " + std::string(failure.what()));
    }
}

// A repeated request changes nothing: a waiting or active conversation returns its present status
// with `false`. One that the bot serves, or a closed one, is queued and returns `true`.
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
    // Both checks run before the write, so a refused rating does not reach the store. Their limits
    // are also spelled out in the failure texts and must change with them.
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
    // Only the visitor's reading is stored here; an agent's goes to the bus alone.
    if (party == Party::visitor) {
        store_.write([&](store::Database& db) { mark_read_by_visitor(db, session_id); });
    }
    bus_.publish(events::Read{tenant, std::string(session_id), party});
}

std::vector<MessageRecord> ConversationEngine::unread_by_visitor(std::string_view session_id) {
    constexpr int most = 100;
    // The `chat::` is needed: inside this class the bare name would find this method instead of
    // the store's function.
    return store_.read([&](store::Database& db) { return chat::unread_by_visitor(db, session_id, most); });
}

void ConversationEngine::verify_phone(std::string_view session_id, std::string_view phone) {
    store_.write([&](store::Database& db) {
        // Called only for its failure: an unknown session throws here before a phone number is
        // written.
        session_or_throw(db, session_id);
        set_verified_phone(db, session_id, phone, now());
    });
}

// Gives a waiting or bot-served conversation to the agent. Accepting one's own again succeeds
// without a change or an event, while a closed one or another agent's is a conflict. Check and
// change share one write, so when two agents accept at once, the later one finds it active and is
// refused.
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

// Moves an active conversation to the caller and leaves its status alone. Taking over one's own
// does nothing and publishes nothing.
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
        // `session` was read before set_agent, so it still names the previous agent, and the event
        // can report both.
        return std::optional(events::SessionAccepted{session.tenant_id, session.id, admin.user_id,
                                                     display_name_of(admin), session.agent_id});
    });
    if (taken) {
        bus_.publish(*taken);
    }
}

// Posts an answer from the agent who serves the conversation. The check runs inside
// post_as_agent's write on the session as it is then, so an agent who has just lost it to
// take_over is refused.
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

// Looser than agent_message: the agent may also write into a conversation that waits or that the
// bot serves. Its status and agent stay as they are.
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

// The shared path of agent_message and invite. `allowed` refuses by throwing and is called before
// the insert, so a refused message is neither stored nor published.
MessageRecord ConversationEngine::post_as_agent(std::string_view session_id, const auth::Caller& agent,
                                                const MessageContent& body,
                                                const std::function<void(const SessionRecord&)>& allowed) {
    auto [session, message] = store_.write([&](store::Database& db) {
        auto current = session_of_tenant(db, session_id, agent.tenant());
        allowed(current);
        auto stored =
            insert_message(db, current, {Sender::agent, body, std::nullopt, agent.user_id, {}, {}}, now());
        // Only plain text is noted as the agent's answer; a file or link is not, even with text
        // beside it.
        if (body.media_type.empty() && !body.content.empty()) {
            note_agent_answer(db, current.id, body.content);
        }
        return std::pair{std::move(current), std::move(stored)};
    });
    bus_.publish(posted_event(session, message));
    return message;
}

// Closing twice is accepted, and the second call changes and publishes nothing. An active
// conversation can be closed by the agent who serves it or by an admin; a waiting or bot-served
// one by any caller of the tenant.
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
        // An unknown session or one of another tenant gives an empty list rather than the failure
        // that the agent actions throw.
        const auto session = find_session(db, session_id);
        return session && session->tenant_id == tenant ? recent_messages(db, session_id, limit)
                                                       : std::vector<MessageRecord>{};
    });
}

} // namespace corvana::server::chat
