// Who answers a visitor's message while the bot serves the conversation. The whole answering
// pipeline is decided here, in this order:
//   1. sensitive words: a `block` word keeps the message from the bot and the agents (`flag` words
//      only travel with it and decide nothing);
//   (a conversation that a human serves, or that waits for one, goes on to the human here)
//   2. AI answering switched off: every inquiry goes to the human queue;
//   3. transfer rules, in ascending priority;
//   4. published flows: tried in order of publication, the most recently published first; the
//      first that yields a reply or an action (a hand-over, an approval to wait for) answers, and a
//      message that none answers goes on (the runs that failed on it are still recorded). Flows
//      call outside services, so the engine runs them before its write and hands their answer in
//      as `flow`. Their intent nodes ask the tenant's intent recogniser
//      (intents/intent_recognizer.hpp), the one the console tests and trains;
//   5. bot routing: the bot the chat page named, else a bot of the channel whose keyword the message
//      hits, else the channel's default bot, else none (the global pipeline);
//   6. knowledge: the chosen bot's own entries only, or the global entries when no bot took it;
//   7. the language model, speaking as the chosen bot, when the tenant has one;
//   8. the tenant's fallback text.
// Steps 7 and 8 are one outcome here: the engine asks the model outside its transaction and falls
// back when it has none or it fails.
#pragma once

#include "chat/bot_routing.hpp"
#include "chat/knowledge_index.hpp"
#include "chat/sensitive_words.hpp"
#include "chat/transfer_rules.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

struct FlowAnswer;
// Runs the tenant's published flows on a visitor's text: their answer (a FlowAnswer that does not
// answer carries only runs that failed), or nullopt when no flow answered or failed.
using FlowRunner = std::function<std::optional<FlowAnswer>(std::string_view text)>;

// What the published flows made of a visitor's message.
struct FlowAnswer {
    std::vector<std::string> replies; // bot messages, in order
    bool hand_over = false;           // to the human queue
    std::string hand_over_detail;     // as people read it in the hand-over log
    // false when no flow answered and the message goes on; `record` then keeps the runs that failed.
    bool answers = true;
    // Records the run once the visitor's message is stored, inside the same write.
    std::function<void(store::Database&, std::string_view session_id, std::int64_t now)> record;
};

struct PipelineInput {
    std::string_view text;    // empty for a file, picture or voice message
    std::string_view channel; // web, wechat_mp, miniapp, douyin or wecom
    bool bot_serves = true;   // the conversation's status is `ai`
    bool ai_enabled = true;
    const SensitiveMatcher* sensitive = nullptr;
    const std::vector<TransferRule>* rules = nullptr;
    const std::vector<BotRoute>* bots = nullptr;
    std::optional<std::int64_t> named_bot; // the bot the visitor's page asked for
    double threshold = default_match_threshold;
    const FlowAnswer* flow = nullptr; // the published flows' answer to this message, if any
};

// The knowledge index of a bot's own entries, or of the global entries for nullopt; null for none.
using KnowledgeLookup = std::function<const KnowledgeIndex*(std::optional<std::int64_t> bot)>;

struct Decision {
    enum class Kind {
        blocked,     // a sensitive word refuses the message
        human,       // a human serves the conversation, or will
        ai_disabled, // to the human queue: the tenant answers by hand only
        transfer,    // to the human queue: a transfer rule fired
        flow,        // a published flow answers
        knowledge,   // a knowledge entry answers
        model,       // the language model answers, else the fallback text
        fallback,    // the fallback text answers (a message without text)
    };
    Kind kind = Kind::model;
    SensitiveScan sensitive;
    std::optional<RuleHit> rule;          // transfer
    std::optional<std::int64_t> bot;      // the bot that answers (knowledge, model)
    std::optional<KnowledgeMatch> answer; // knowledge
};

Decision decide(const PipelineInput& input, const KnowledgeLookup& knowledge);

} // namespace corvana::server::chat
