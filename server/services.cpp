/*
 * Wires the server together: one object holds the store, the event bus, the domain services, the
 * live channels and the background work, and the helpers settle what the options leave open.
 * Domains that need each other are joined by callbacks on `this`: chat runs published flows, flows
 * post answers back to chat, and triggers run flows. Two periodic threads drive the rest, one for
 * presence and disabled staff, one for scheduled jobs.
 */
#include "services.hpp"

#include "auth/random.hpp"
#include "flows/flow_store.hpp"
#include "orders/mock_platform.hpp"
#include "ws/agent_channel.hpp"
#include "ws/channel_hub.hpp"
#include "ws/visitor_channel.hpp"

namespace corvana::server {

namespace {

// An explicit directory wins; otherwise uploads sit beside the SQLite file.
// "sqlite:/srv/data/app.db" loses its 7-character prefix, its parent is /srv/data, and the result
// is /srv/data/uploads; "sqlite:app.db" has an empty parent and gives "uploads" under the working
// directory. An in-memory or non-SQLite database has no such place, hence nullopt.
std::optional<std::filesystem::path> uploads_dir_for(std::string_view database_url,
                                                     const ServiceOptions& options) {
    constexpr std::string_view sqlite = "sqlite:";
    if (options.uploads_dir) {
        return options.uploads_dir;
    }
    if (!database_url.starts_with(sqlite) || database_url == "sqlite::memory:") {
        return std::nullopt;
    }
    return std::filesystem::path(database_url.substr(sqlite.size())).parent_path() / "uploads";
}

// Disabled agents, and the agents of a disabled tenant, lose their live channels at the next beat
// of whichever node serves them (their HTTP requests are refused from the moment of disabling).
void close_channels_of_disabled_staff(accounts::Accounts& accounts, const ws::ChannelHub& hub) {
    // The WebSocket close code for a policy violation.
    constexpr std::uint16_t policy_violation = 1008;
    const auto roster = hub.agent_roster();
    if (roster.empty()) {
        return;
    }
    // Asked once per beat, and only when this hub has agents, so an idle node spares the lookup.
    const auto disabled = accounts.disabled();
    for (const auto& agent : roster) {
        if (disabled.tenants.contains(agent.tenant.value) || disabled.users.contains(agent.user.value)) {
            hub.close_agents(agent.tenant, policy_violation, agent.user);
        }
    }
}

// A hex key wins over a key file. With neither, the key is random and lives only in this process:
// values sealed under it cannot be opened after a restart. random_hex counts bytes, so 32 of them
// give the 64 digits that from_hex_key demands.
secrets::SecretBox secret_box_for(const ServiceOptions& options) {
    if (!options.secret_key.empty()) {
        return secrets::SecretBox::from_hex_key(options.secret_key);
    }
    if (options.secret_key_file) {
        return secrets::SecretBox::from_key_file(*options.secret_key_file);
    }
    return secrets::SecretBox::from_hex_key(auth::random_hex(secrets::SecretBox::key_bytes));
}

std::shared_ptr<llm::ChatModel> chat_model_for(const ServiceOptions& options,
                                               const outbound::HttpClient& http) {
    return options.chat_model ? options.chat_model : std::make_shared<llm::ChatCompletionsClient>(http);
}

// No flow domain is part of this server yet: no tenant has a flow, so no trigger can be created and
// none runs.
} // namespace

// Members are initialised in their order of declaration, whatever the order written here, so that
// order must keep `outbound` ahead of `chat_model`, `chat_model` ahead of `chat` (answering()
// copies it), `hub` ahead of the channels and `presence`, and `presence` ahead of `relay` and
// `jobs`, which ask for its node id. The two Periodic members start threads as they are built, so
// they must come after everything their work touches; destroyed in reverse, they then stop first.
Services::Services(std::string_view database_url, const ServiceOptions& options)
    : clock(options.clock), outbound(options.outbound), chat_model(chat_model_for(options, outbound)),
      store(database_url, options.store), accounts(store, options.clock, options.accounts),
      sensitive_words(store, options.clock),
      llm(store, secret_box_for(options), options.platform_model, options.clock),
      chat(store, bus, knowledge, options.clock, options.chat, answering()),
      uploads(store, uploads_dir_for(database_url, options), options.clock),
      speech(store, options.speech, options.clock),
      phone_verification(store, chat, options.sms_provider, options.clock, options.sms),
      hub(std::make_unique<ws::ChannelHub>()),
      visitor_channel(std::make_unique<ws::VisitorChannel>(chat, *hub)),
      agent_channel(std::make_unique<ws::AgentChannel>(bus, accounts, *hub)),
      presence(
          store, options.clock, [&hub = *hub] { return hub.agent_roster(); }, options.cluster),
      relay(store.dialect() == store::Dialect::postgresql
                ? std::make_unique<cluster::EventRelay>(store, bus, std::string(database_url),
                                                        presence.node_id(), options.clock)
                : nullptr),
      quick_replies(store, options.clock), tickets(store, options.clock), bots(store, options.clock),
      transfer_rules(store, options.clock), suggestions(store, options.clock),
      desk(
          store, chat, knowledge, quick_replies, tickets, options.clock,
          [this](auth::TenantId tenant) { return presence.connected_agents(tenant); }, options.desk),
      order_platforms(options.order_platforms), billing(accounts), intent_recognizer(store),
      intents(store, options.clock, intent_recognizer), tasks(store, options.clock, options.tasks),
      flows(store, options.clock, flow_ports(options.chat.match_threshold),
            [this](auth::TenantId tenant, std::string_view session_id, const chat::FlowAnswer& answer) {
                chat.post_flow_answer(tenant, session_id, answer);
            }),
      triggers(
          store, options.clock,
          options.trigger_flows.value_or(
              triggers::FlowPorts{[this](auth::TenantId tenant, std::int64_t flow, std::string_view text) {
                                      // Copies the outcome field by field into the triggers' own
                                      // type, so that the triggers need not know the flows' one.
                                      const auto run = flows.run_triggered(tenant, flow, text);
                                      return triggers::TriggeredRun{run.ok, run.status, run.reply, run.error};
                                  },
                                  flows::flow_exists}),
          options.trigger_pusher ? options.trigger_pusher : std::make_shared<triggers::UnconnectedPusher>()),
      jobs(store, options.clock, presence.node_id()),
      presence_beat("cluster presence", options.cluster.beat,
                    [this] {
                        // The beat goes first: if closing channels throws, Periodic logs it and
                        // this node has still reported itself. A failed beat, in turn, puts the
                        // closing off to the next round.
                        presence.beat();
                        close_channels_of_disabled_staff(accounts, *hub);
                    }),
      job_rounds("scheduled jobs", options.job_check, [this] { jobs.run_due(); }) {
    // A single configured platform is enough to keep the demonstration one out.
    if (order_platforms.empty()) {
        order_platforms.emplace("mock", std::make_shared<orders::MockPlatform>());
    }
    jobs.add("expired sign-ins", std::chrono::hours(1), [this] { accounts.prune_expired_tokens(); });
    // Every tenant's knowledge suggestions, at 03:00 on the tenants' clock.
    jobs.add_daily("knowledge suggestions", std::chrono::hours(3), tenant_utc_offset,
                   [this] { suggestions.generate_for_all(); });
    triggers::add_trigger_job(jobs, triggers);
}

// Called while `chat` is being constructed. The callbacks only store `this` and reach
// `sensitive_words`, `llm` and `flows` when invoked, so `flows` may be built later, but none of
// them may be invoked before that.
chat::AnsweringParts Services::answering() {
    chat::AnsweringParts parts;
    // Like the two callbacks below, this works on the `db` it is handed, because it runs inside
    // the caller's hold on the store; it must not open a read of its own.
    parts.sensitive_words = [this](store::Database& db, auth::TenantId tenant) {
        return sensitive_words.matcher(db, tenant);
    };
    parts.model_endpoint = [this](store::Database& db, auth::TenantId tenant) {
        return llm.endpoint(db, tenant);
    };
    parts.model = chat_model;
    parts.flows = [this](store::Database& db, auth::TenantId tenant) {
        return flows.published_runner(db, tenant);
    };
    return parts;
}

// What flows call out to. Intent recognition joins when the intents domain provides its recogniser.
flows::FlowPorts Services::flow_ports(double match_threshold) {
    flows::FlowPorts ports;
    ports.recognize = [this](auth::TenantId tenant, std::string_view text) {
        return intent_recognizer.recognize(tenant, text);
    };
    // Flow ports are handed no database, so this one takes its own hold on the store. The
    // threshold is captured by value because the parameter is gone by the time a flow runs.
    ports.knowledge = [this, match_threshold](auth::TenantId tenant,
                                              std::string_view question) -> std::optional<std::string> {
        return store.read([&](store::Database& db) -> std::optional<std::string> {
            const auto index = knowledge.index(db, tenant);
            auto match = index->best(question, match_threshold);
            return match ? std::optional(std::move(match->answer)) : std::nullopt;
        });
    };
    ports.model = [this](auth::TenantId tenant, std::string_view prompt,
                         std::string_view customer) -> std::optional<std::string> {
        // Only the endpoint is read under the hold on the store; the call to the model comes after
        // its release, so a slow answer does not keep the store busy. A tenant without an endpoint
        // gets nullopt.
        const auto endpoint = store.read([&](store::Database& db) { return llm.endpoint(db, tenant); });
        if (!endpoint) {
            return std::nullopt;
        }
        // A prompt equal to the customer's text carries no instructions of its own, so the general
        // ones (be brief and friendly) stand in and the text is not sent twice. Otherwise the
        // prompt follows the role sentence: "Answer in English" with customer text "Hi" puts the
        // former in the system message and "Hi" in the user message.
        const std::string instructions = prompt == customer
                                             ? "你是企业的在线智能客服助手，请简洁、友好地回答客户。"
                                             : "你是企业的在线智能客服助手。" + std::string(prompt);
        return chat_model->complete(*endpoint, {{"system", instructions}, {"user", std::string(customer)}});
    };
    // The flow sets its own time-out and answer bound for each call, while the address guard stays
    // as `options.outbound` set it. An OutboundError passes through to the flow.
    ports.http = [this](const outbound::Request& request, std::chrono::milliseconds timeout,
                        std::size_t max_answer_bytes) {
        return outbound.send(request, timeout, max_answer_bytes);
    };
    return ports;
}

// Defaulted here, where the hub and channel headers are included: a unique_ptr needs the complete
// type to delete what it holds.
Services::~Services() = default;

} // namespace corvana::server
