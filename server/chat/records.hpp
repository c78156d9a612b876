// The records of visitor conversations: sessions and their messages, and the views of them that
// agents read.
#pragma once

#include "auth/caller.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::chat {

using auth::TenantId;
using auth::UserId;

// Who serves the conversation: the bot; nobody yet, queued for a human; a human agent; nobody
// any more.
enum class Status { ai, waiting, active, closed };
std::string_view to_string(Status status);
std::optional<Status> status_from_string(std::string_view text);

// Who wrote a message: the visitor, the bot, a human agent, or the system (a notice).
enum class Sender { customer, ai, agent, system };
std::string_view to_string(Sender sender);
std::optional<Sender> sender_from_string(std::string_view text);

// Where a visitor came from and who they say they are, as the chat page reports it.
struct VisitorTrack {
    std::string customer_name;
    std::string customer_phone;
    std::string lang = "zh";
    std::string source;
    std::string landing_page;
    std::string referer;
    std::string utm_source;
    std::string utm_medium;
    std::string utm_campaign;
    std::string user_agent;
    std::string client_address;
};

struct SessionRecord {
    std::string id;
    TenantId tenant_id;
    std::string client_id;
    Status status = Status::ai;
    VisitorTrack track;
    bool phone_verified = false;
    std::optional<std::int64_t> bot_id;
    std::optional<UserId> agent_id;
    std::optional<int> rating_star;
    std::string rating_note;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> closed_at;
    std::optional<std::int64_t> queued_at; // when it last entered the queue
};

// The content of a message: text, or a file or link with its caption.
struct MessageContent {
    std::string content;
    std::string media_type; // "" for text; image, video, audio, file or link
    std::string media_url;
    std::string file_name;
    std::string content_original; // an agent's own wording when `content` is its translation
};

// A message in one line, as lists and alerts show it: its text, or "[图片]", "[文件] name" ...
std::string preview_text(const MessageContent& body);

struct MessageRecord {
    std::int64_t id = 0;
    std::string session_id;
    TenantId tenant_id;
    Sender sender = Sender::customer;
    std::optional<UserId> agent_id; // the agent who wrote it
    MessageContent body;
    std::optional<std::int64_t> knowledge_id; // the knowledge entry that answered with it
    std::int64_t created_at = 0;
    std::vector<std::string> flagged_words; // a visitor's message: the `flag` sensitive words it holds
};

// A conversation as an agent's list shows it.
struct ListedConversation {
    SessionRecord session;
    std::string last_message; // the latest message in one line (preview_text); "" when none
    std::int64_t unread = 0;  // the visitor's messages after the agents' read mark
    bool transferred = false; // it was handed over at least once
};

// A conversation waiting for a human, with what the choice of the next one weighs.
struct QueuedConversation {
    std::string session_id;
    std::string source;       // as the visitor page reported it: a channel code or the page's address
    std::string trigger_type; // why it was last handed over: manual, negative_emotion, ...
    std::string visitor_text; // the visitor's recent messages, joined
    std::int64_t queued_at = 0;
};

// Another conversation of the same visitor.
struct EarlierSession {
    std::string session_id;
    std::string summary;
    Status status = Status::closed;
    std::int64_t created_at = 0;
    std::optional<UserId> agent_id; // who served it
};

// Whether the agent's messages in a conversation go out translated, and into which language.
struct TranslationSetting {
    bool enabled = false;
    std::string lang = "en";
};

} // namespace corvana::server::chat
