// Everything the handlers share: the store and the domain services built on it. One instance lives
// as long as the server; handlers on every worker thread use it.
#pragma once

#include "accounts/accounts.hpp"
#include "billing/billing_service.hpp"
#include "bots/bot_service.hpp"
#include "chat/engine.hpp"
#include "chat/events.hpp"
#include "chat/knowledge_base.hpp"
#include "clock.hpp"
#include "cluster/event_relay.hpp"
#include "cluster/job_scheduler.hpp"
#include "cluster/node_presence.hpp"
#include "desk/desk_services.hpp"
#include "flows/flow_service.hpp"
#include "intents/intent_recognizer.hpp"
#include "intents/intent_service.hpp"
#include "knowledge/suggestions.hpp"
#include "llm/chat_model.hpp"
#include "llm/llm_service.hpp"
#include "moderation/sensitive_service.hpp"
#include "orders/order_platform.hpp"
#include "outbound/http_client.hpp"
#include "periodic.hpp"
#include "quickreplies/quick_reply_service.hpp"
#include "sms/verification.hpp"
#include "store/store.hpp"
#include "tasks/task_service.hpp"
#include "tickets/ticket_service.hpp"
#include "transfers/transfer_service.hpp"
#include "triggers/trigger_service.hpp"
#include "uploads/upload_store.hpp"
#include "voice/speech.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace corvana::server {

namespace ws {
class AgentChannel;
class ChannelHub;
class VisitorChannel;
} // namespace ws

struct ServiceOptions {
    accounts::AccountOptions accounts;
    Clock clock = system_clock();
    chat::EngineOptions chat;
    // The database's connections (PostgreSQL).
    store::StoreOptions store;
    // Where conversation files are kept; by default "uploads" beside an SQLite database file (none
    // for a database in memory or on a database server).
    std::optional<std::filesystem::path> uploads_dir;
    voice::SpeechOptions speech;
    // Where verification codes go out; none: SMS is not configured and sending answers 503.
    std::shared_ptr<sms::SmsProvider> sms_provider;
    sms::VerificationOptions sms;
    desk::DeskOptions desk;
    // How this node tells the others over the database which agents it serves.
    cluster::PresenceOptions cluster;
    // How often the node looks for scheduled jobs that are due.
    std::chrono::milliseconds job_check{std::chrono::seconds(5)};
    // The commerce platforms for the order lookup; by default the demonstration platform only.
    orders::OrderPlatforms order_platforms;
    // The key that seals administrators' credentials: 64 hex digits, else this key file (created
    // when missing), else a key of this process only (a database that does not outlive it).
    std::string secret_key;
    std::optional<std::filesystem::path> secret_key_file;
    // How the server calls out (models, later webhooks and platforms).
    outbound::ClientOptions outbound;
    // The platform's language model, for tenants without their own.
    llm::PlatformModel platform_model;
    // What asks the language model; by default the OpenAI-compatible client over `outbound`.
    std::shared_ptr<llm::ChatModel> chat_model;
    // How much background work (training ...) runs at once.
    tasks::TaskOptions tasks;
    // The flows that timed triggers run and check; by default the tenants' own.
    std::optional<triggers::FlowPorts> trigger_flows;
    // Where timed triggers push their replies; by default no platform is connected and every push
    // fails saying so.
    std::shared_ptr<triggers::Pusher> trigger_pusher;
};

struct Services {
    // `database_url`: "sqlite:<data dir>/corvana.db", "sqlite::memory:" or "postgresql://...".
    explicit Services(std::string_view database_url, const ServiceOptions& options = {});
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    Clock clock;
    outbound::HttpClient outbound;
    std::shared_ptr<llm::ChatModel> chat_model;
    store::Store store;
    accounts::Accounts accounts;
    chat::EventBus bus;
    chat::KnowledgeBase knowledge;
    moderation::SensitiveWordService sensitive_words;
    llm::LlmService llm;
    chat::ConversationEngine chat;
    uploads::UploadStore uploads;
    voice::SpeechSynthesizer speech;
    sms::PhoneVerification phone_verification;
    // The live connections, and the channels that pass the bus's events to them.
    std::unique_ptr<ws::ChannelHub> hub;
    std::unique_ptr<ws::VisitorChannel> visitor_channel;
    std::unique_ptr<ws::AgentChannel> agent_channel;
    // The agents connected to this node and to the others over the same database.
    cluster::NodePresence presence;
    // On PostgreSQL: the events of the other nodes over the database, and this node's to them.
    std::unique_ptr<cluster::EventRelay> relay;
    quickreplies::QuickReplyService quick_replies;
    tickets::TicketService tickets;
    bots::BotService bots;
    transfers::TransferRuleService transfer_rules;
    knowledge::SuggestionService suggestions;
    desk::DeskServices desk;
    orders::OrderPlatforms order_platforms;
    billing::BillingService billing;
    // The intent of a customer's text, for the engine and the flows, and the console's intents.
    intents::IntentRecognizer intent_recognizer;
    intents::IntentService intents;
    // Long work on threads of its own; after the services its work uses, so it stops first.
    tasks::TaskService tasks;
    flows::FlowService flows;
    triggers::TriggerService triggers;
    // The housekeeping that runs once over all nodes.
    cluster::JobScheduler jobs;
    // Last: stopped first, while everything they use is still there.
    Periodic presence_beat;
    Periodic job_rounds;

  private:
    chat::AnsweringParts answering();
    flows::FlowPorts flow_ports(double match_threshold);
};

} // namespace corvana::server
