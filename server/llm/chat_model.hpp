// The language model as the conversation engine sees it: messages in, the answer's text out.
//
// ChatCompletionsClient speaks the OpenAI-compatible chat completions protocol that most providers
// offer (POST {base_url}/chat/completions with a bearer key). Every failure ends in nullopt and one
// log line with the endpoint's host and the reason; the key never reaches the log.
#pragma once

#include "outbound/http_client.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvana::server::llm {

struct Endpoint {
    std::string provider; // a display name
    std::string base_url; // up to the version, e.g. https://api.example.com/v1
    std::string model;
    std::string api_key;
};

struct Message {
    std::string role; // "system", "user", "assistant"
    std::string content;
};

// The seam the engine calls; tests fake it.
class ChatModel {
  public:
    ChatModel() = default;
    virtual ~ChatModel() = default;
    ChatModel(const ChatModel&) = delete;
    ChatModel& operator=(const ChatModel&) = delete;

    // The model's answer text, trimmed and at most `max_answer_chars` characters; nullopt on any
    // failure (logged with the endpoint's host and the reason, never the key).
    virtual std::optional<std::string> complete(const Endpoint& endpoint,
                                                const std::vector<Message>& messages) = 0;
};

struct CompletionOptions {
    std::chrono::milliseconds timeout{20000};
    std::size_t max_answer_chars = 2000;
    int max_tokens = 800;
    double temperature = 0.3;
};

class ChatCompletionsClient final : public ChatModel {
  public:
    explicit ChatCompletionsClient(const outbound::HttpClient& http, CompletionOptions options = {});

    std::optional<std::string> complete(const Endpoint& endpoint,
                                        const std::vector<Message>& messages) override;

  private:
    const outbound::HttpClient& http_;
    CompletionOptions options_;
};

} // namespace corvana::server::llm
