/*
 * Posts a conversation to a chat completions endpoint and reduces whatever comes back to a text or
 * a reason for having none. complete() builds the request and sends it, then extract() checks the
 * status, the JSON and its shape in turn, and the first check that fails supplies the logged
 * reason. The client keeps only its options and a reference to the HTTP client, which must outlive
 * it.
 */
#include "llm/chat_model.hpp"

#include "log.hpp"
#include "utf8.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::llm {

namespace {

using nlohmann::json;

// Used while a failure is being reported, so an address that does not parse becomes a fixed text
// here instead of a second error.
std::string host_of(const std::string& base_url) {
    try {
        return outbound::parse_url(base_url).host;
    } catch (const outbound::OutboundError&) {
        return "(malformed address)";
    }
}

std::string completions_url(std::string_view base_url) {
    // Removes every trailing slash, so that a base ending in "/v1", "/v1/" or "/v1//" leads to the
    // same path.
    while (base_url.ends_with('/')) {
        base_url.remove_suffix(1);
    }
    return std::string(base_url) + "/chat/completions";
}

std::string request_body(const Endpoint& endpoint, const std::vector<Message>& messages,
                         const CompletionOptions& options) {
    json listed = json::array();
    for (const auto& message : messages) {
        listed.push_back({{"role", message.role}, {"content", message.content}});
    }
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // handler would throw. Streaming is off because extract() expects one complete JSON document.
    return json{{"model", endpoint.model},
                {"messages", std::move(listed)},
                {"max_tokens", options.max_tokens},
                {"temperature", options.temperature},
                {"stream", false}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

// What the provider says went wrong, from its error object: its code or type, never its message,
// which some providers fill with part of the key.
std::string error_code_of(const json& answer) {
    // An unparsable body is not an object either, so it yields no code and extract() can call this
    // before it knows whether the parse worked.
    if (!answer.is_object() || !answer.contains("error")) {
        return {};
    }
    const auto& error = answer["error"];
    // The code wins over the type, but only as text: a numeric code 429 beside the type
    // "rate_limit" gives "rate_limit".
    for (const auto* name : {"code", "type"}) {
        if (error.is_object() && error.contains(name) && error[name].is_string()) {
            return utf8_prefix(error[name].get<std::string>(), 64);
        }
    }
    return "error";
}

// The answer's text, or why there is none.
struct Extracted {
    std::optional<std::string> text;
    std::string failure;
};

Extracted extract(const outbound::Response& response) {
    // Parsing without exceptions marks bad text as discarded. It comes before the status check so
    // that a refusal can carry the provider's code, as in "status 401 (invalid_api_key)".
    const auto answer = json::parse(response.body, nullptr, false);
    if (response.status < 200 || response.status >= 300) {
        const auto code = error_code_of(answer);
        return {std::nullopt,
                "status " + std::to_string(response.status) + (code.empty() ? "" : " (" + code + ")")};
    }
    if (answer.is_discarded()) {
        return {std::nullopt, "the answer is not JSON"};
    }
    // An error object may also come with a 2xx status; without this check it would be logged as an
    // answer without choices.
    if (const auto code = error_code_of(answer); !code.empty()) {
        return {std::nullopt, "an error answer (" + code + ")"};
    }
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
        answer["choices"].empty()) {
        return {std::nullopt, "the answer has no choices"};
    }
    const auto& first = answer["choices"][0];
    if (!first.is_object() || !first.contains("message") || !first["message"].is_object() ||
        !first["message"].contains("content") || !first["message"]["content"].is_string()) {
        return {std::nullopt, "the answer's content is not text"};
    }
    return {first["message"]["content"].get<std::string>(), {}};
}

} // namespace

ChatCompletionsClient::ChatCompletionsClient(const outbound::HttpClient& http, CompletionOptions options)
    : http_(http), options_(options) {}

std::optional<std::string> ChatCompletionsClient::complete(const Endpoint& endpoint,
                                                           const std::vector<Message>& messages) {
    const auto failed = [&endpoint](const std::string& reason) -> std::optional<std::string> {
        log::error("language model at " + host_of(endpoint.base_url) + " gave no answer: " + reason);
        return std::nullopt;
    };

    outbound::Request request;
    request.url = completions_url(endpoint.base_url);
    request.headers = {{"Authorization", "Bearer " + endpoint.api_key},
                       {"Content-Type", "application/json"},
                       {"Accept", "application/json"}};
    request.body = request_body(endpoint, messages, options_);

    outbound::Response response;
    try {
        response = http_.send(request, options_.timeout, http_.options().max_answer_bytes);
    } catch (const outbound::OutboundError& error) {
        return failed(error.what());
    }
    const auto extracted = extract(response);
    if (!extracted.text) {
        return failed(extracted.failure);
    }
    // The first trim keeps leading blanks from using up the limit, the second removes a blank the
    // cut may leave at the end: with a limit of 3, " ab cd" becomes "ab cd", then "ab " and
    // finally "ab".
    const auto text = std::string(trim(utf8_prefix(trim(*extracted.text), options_.max_answer_chars)));
    if (text.empty()) {
        return failed("the answer is empty");
    }
    return text;
}

} // namespace corvana::server::llm
