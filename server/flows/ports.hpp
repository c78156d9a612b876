// What a flow run needs from outside: every call it makes beyond its own graph comes through one of
// these, so the runner stays pure and tests hand it stand-ins.
#pragma once

#include "intents/intent_recognizer.hpp"
#include "outbound/http_client.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::flows {

// The recognised intent of a text; nullopt when nothing is recognised.
using RecognizeIntent = std::function<std::optional<intents::Recognition>(std::string_view text)>;
// The knowledge base's answer to a question; nullopt when no entry answers it.
using AnswerFromKnowledge = std::function<std::optional<std::string>(std::string_view question)>;
// The language model's answer to a prompt about the customer's message; nullopt on failure.
using AskModel =
    std::function<std::optional<std::string>(std::string_view prompt, std::string_view customer)>;
// One HTTP exchange with its own time-out and answer bound; throws outbound::OutboundError.
using SendHttp = std::function<outbound::Response(
    const outbound::Request& request, std::chrono::milliseconds timeout, std::size_t max_answer_bytes)>;

// Each port may be empty: the node that needs it then goes on without it and says so in its step.
struct RunPorts {
    RecognizeIntent recognize;
    AnswerFromKnowledge knowledge;
    AskModel model;
    SendHttp http;
};

} // namespace corvana::server::flows
