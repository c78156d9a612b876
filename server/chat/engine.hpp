// The conversation engine: starts and resumes visitor sessions, stores every message before anyone
// hears of it, lets the bot answer while it serves (the pipeline of chat/decision.hpp), queues
// conversations for a human agent, and publishes what happened on the event bus for the live
// channels.
//
// Every method runs its reads and writes in one transaction and publishes its events after the
// commit, in the order they happened. Methods block on the database: call them from a worker
// thread, never from the I/O thread. Client mistakes are thrown as DomainError with the Chinese
// message to show.
#pragma once

#include "auth/caller.hpp"
#include "chat/decision.hpp"
#include "chat/events.hpp"
#include "chat/knowledge_base.hpp"
#include "chat/records.hpp"
#include "chat/sensitive_words.hpp"
#include "clock.hpp"
#include "llm/chat_model.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

// What a visitor reads when a sensitive word keeps its message back.
inline constexpr std::string_view blocked_notice = "消息包含敏感内容，未发送";

inline constexpr std::size_t max_content_chars = 4000;
inline constexpr std::size_t max_file_name_chars = 255;
inline constexpr std::size_t max_rating_note_chars = 120;
inline constexpr std::size_t max_track_chars = 1024; // each field of the visitor's track
inline constexpr std::size_t max_client_id_chars = 128;

struct EngineOptions {
    // The tenant of a visitor page that names no company; else the first enabled tenant.
    std::optional<TenantId> default_tenant;
    double match_threshold = default_match_threshold;
    int snapshot_messages = 50; // messages kept in a hand-over's context snapshot
    int quick_questions = 4;    // offered when the tenant has not chosen its own
    int model_context = 10;     // earlier messages the language model reads with a question
};

// What answering needs beyond the conversation's own tables; each part may be absent.
struct AnsweringParts {
    // The tenant's sensitive-word matcher (inside the engine's hold on the store).
    std::function<std::shared_ptr<const SensitiveMatcher>(store::Database&, TenantId)> sensitive_words;
    // The language model that answers for the tenant, if any (inside the hold on the store).
    std::function<std::optional<llm::Endpoint>(store::Database&, TenantId)> model_endpoint;
    // Asked outside any hold on the store.
    std::shared_ptr<llm::ChatModel> model;
    // The tenant's published flows (read inside the hold on the store), to run outside it; an empty
    // runner when the tenant has none.
    std::function<FlowRunner(store::Database&, TenantId)> flows;
};

struct StartRequest {
    std::optional<std::int64_t> company_id;
    std::string client_id;
    std::string session_id; // the one to continue; empty for a new one
    std::optional<std::int64_t> bot_id;
    VisitorTrack track;
};

struct StartAnswer {
    std::string session_id;
    Status status = Status::ai;
    std::vector<std::string> quick_questions;
    bool reused = false;
    std::string welcome;
};

struct TransferOutcome {
    Status status = Status::waiting;
    bool queued = false; // this request put it in the queue (it was not waiting or served already)
};

class ConversationEngine {
  public:
    ConversationEngine(store::Store& store, EventBus& bus, KnowledgeBase& knowledge, Clock clock,
                       EngineOptions options = {}, AnsweringParts answering = {});

    // A new session, or the requested one when it belongs to this visitor (same client id and
    // tenant) and is not closed. Unknown company: Failure::not_found; a company out of service:
    // Failure::forbidden; no tenant to serve a page without a company: Failure::unavailable.
    StartAnswer start(const StartRequest& request);

    std::optional<SessionRecord> session(std::string_view id);

    // The tenant that serves a visitor page for this company (or for none): the errors of start().
    TenantId tenant_for_page(std::optional<std::int64_t> company_id);

    // The visitor's message. While the bot serves, it answers or hands over; a closed conversation
    // opens again with the bot. Invalid content: Failure::invalid; unknown session: Failure::not_found;
    // a message that a sensitive word keeps back (stored apart for the audit): Failure::forbidden
    // with blocked_notice.
    MessageRecord visitor_message(std::string_view session_id, MessageContent body, PeerId origin = 0);

    // What a flow answers later (after an agent's approval) in a conversation of the tenant that the
    // bot still serves: its replies as bot messages, then its hand-over. Nothing for a conversation
    // that is gone, of another tenant, or served by a human meanwhile.
    void post_flow_answer(TenantId tenant, std::string_view session_id, const FlowAnswer& answer);

    // The visitor asks for a human.
    TransferOutcome request_transfer(std::string_view session_id);

    // One rating per session; a later one replaces it. Stars outside 1 to 5 or a note of more than
    // 120 characters: Failure::invalid.
    void rate(std::string_view session_id, int star, std::string_view note);

    // Typing only travels. What the visitor has read is kept as well, for unread_by_visitor.
    void typing(TenantId tenant, std::string_view session_id, Party party, bool typing);
    void read(TenantId tenant, std::string_view session_id, Party party);
    // The agents' messages the visitor has not read yet (at most 100, oldest first): what its page
    // may have missed while it was not connected.
    std::vector<MessageRecord> unread_by_visitor(std::string_view session_id);

    // Records a phone number the visitor proved to own.
    void verify_phone(std::string_view session_id, std::string_view phone);

    // The agent's side. Sessions of another tenant are unknown (Failure::not_found).
    // Takes a waiting conversation (or one the bot serves) for this agent: Failure::conflict when another
    // agent serves it or it is closed.
    void accept(std::string_view session_id, const auth::Caller& agent);
    // An administrator takes a conversation that another agent serves: Failure::conflict unless it is active.
    void take_over(std::string_view session_id, const auth::Caller& admin);
    // The serving agent's message (`content_original`, when set, is the agent's wording of a
    // translated `content`): Failure::conflict unless the agent serves the conversation.
    MessageRecord agent_message(std::string_view session_id, const auth::Caller& agent, MessageContent body);
    // An agent writes first to a conversation that nobody else serves: Failure::conflict when it is closed or
    // another agent serves it.
    MessageRecord invite(std::string_view session_id, const auth::Caller& agent, std::string_view content);
    // Ends the conversation; one that another agent serves only an administrator may end (Failure::conflict).
    void close(std::string_view session_id, const auth::Caller& agent, std::string_view summary);

    // The last `limit` messages, oldest first; none for a session of another tenant.
    std::vector<MessageRecord> history(TenantId tenant, std::string_view session_id, int limit = 200);

    // Which tenant serves pages that name no company (set once at start, before serving).
    void set_default_tenant(TenantId tenant) { options_.default_tenant = tenant; }

    EventBus& bus() { return bus_; }

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }
    // Stores the agent's message when `allowed` (which throws otherwise) accepts the conversation.
    MessageRecord post_as_agent(std::string_view session_id, const auth::Caller& agent,
                                const MessageContent& body,
                                const std::function<void(const SessionRecord&)>& allowed);

    // Runs the published flows when the message would reach them: nullopt when it would not or no
    // flow answers it.
    std::optional<FlowAnswer> answer_with_flows(std::string_view session_id, std::string_view text);

    struct ModelQuestion;
    // Asks the language model and posts its answer (or the fallback text) while the bot still serves.
    void answer_with_model(const ModelQuestion& question);

    store::Store& store_;
    EventBus& bus_;
    KnowledgeBase& knowledge_;
    Clock clock_;
    EngineOptions options_;
    AnsweringParts answering_;
};

// Checks and tidies a message body: known media type, an address the server gave out for files (or
// an http(s) address for links), lengths within bounds. Failure::invalid otherwise.
MessageContent checked_content(MessageContent body);

} // namespace corvana::server::chat
