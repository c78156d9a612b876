// The chat completions client against a stand-in that speaks the protocol and checks what the real
// service checks (the bearer key, the model, the messages). The model name picks how the stand-in
// answers.
#include "llm/chat_model.hpp"
#include "stand_in_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvana::server::llm {
namespace {

using nlohmann::json;
using testing::StandInReply;
using testing::StandInRequest;
using testing::StandInServer;
using namespace std::chrono_literals;

constexpr const char* api_key = "sk-test-4f9d2c7e1b";

// Appends whole copies of the text, so a character of several bytes is never split. The count is
// one of copies, not of bytes.
std::string repeat(std::string_view text, std::size_t times) {
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// The last field is the held flag, which only the "slow" model sets.
StandInReply json_reply(unsigned status, const json& body) {
    return {status, "application/json", body.dump(), false};
}

StandInReply answer_with(const json& content) {
    return json_reply(
        200, {{"id", "chatcmpl-1"},
              {"object", "chat.completion"},
              {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}});
}

// Each message must have exactly a role and a content, both text. The size check also refuses
// messages with additional members, and an empty conversation does not pass.
bool well_formed_messages(const json& messages) {
    if (!messages.is_array() || messages.empty()) {
        return false;
    }
    return std::ranges::all_of(messages, [](const json& message) {
        return message.is_object() && message.size() == 2 && message.contains("role") &&
               message["role"].is_string() && message.contains("content") && message["content"].is_string();
    });
}

// Checks path, key and body in that order and looks at the model name last. A test that expects a
// model's particular answer thus also proves that the request was well formed.
StandInReply chat_completions(const StandInRequest& request) {
    if (request.method_string() != "POST" || request.target() != "/v1/chat/completions") {
        return json_reply(404, {{"error", {{"code", "not_found"}}}});
    }
    if (request["Authorization"] != std::string("Bearer ") + api_key) {
        // As real services do, the message names part of the key it was given.
        return json_reply(
            401, {{"error",
                   {{"message", "Incorrect API key provided: " + std::string(request["Authorization"])},
                    {"type", "invalid_request_error"},
                    {"code", "invalid_api_key"}}}});
    }
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next condition has to test first.
    const auto body = json::parse(request.body(), nullptr, false);
    // The order guards the later calls: contains is false for anything but an object, while value
    // would throw on one. The fallbacks make a missing field fail, since null is neither an array
    // nor a number, and a missing stream counts as true, so the client must send false explicitly.
    if (body.is_discarded() || !body.contains("model") || !body["model"].is_string() ||
        !well_formed_messages(body.value("messages", json())) || body.value("stream", true) ||
        !body.value("max_tokens", json()).is_number_integer() ||
        !body.value("temperature", json()).is_number()) {
        return json_reply(400, {{"error", {{"code", "invalid_request"}}}});
    }
    const auto model = body["model"].get<std::string>();
    const auto last = body["messages"].back()["content"].get<std::string>();
    // Wraps the answer in blanks and line breaks, so the test sees whether the client trims it,
    // and repeats the last message to show that the conversation arrived.
    if (model == "echo") {
        return answer_with("  \n答复：" + last + "\n  ");
    }
    if (model == "slow") {
        StandInReply held;
        held.held = true;
        return held;
    }
    if (model == "broken") {
        return {500, "text/html", "<h1>Internal Server Error</h1>", false};
    }
    // Status and content type are fine but the JSON breaks off in the middle, so only parsing the
    // body can reveal the failure.
    if (model == "garbled") {
        return {200, "application/json", R"({"choices": [{"message": )", false};
    }
    if (model == "numeric") {
        return answer_with(42);
    }
    if (model == "null") {
        return answer_with(nullptr);
    }
    if (model == "blank") {
        return answer_with(" \n\t ");
    }
    if (model == "no-choices") {
        return json_reply(200, {{"choices", json::array()}});
    }
    if (model == "error-object") {
        return json_reply(200, {{"error", {{"code", "data_inspection_failed"}}}});
    }
    // 2500 characters of three bytes are 7500 bytes: below the fixture's limit of 16000 for an
    // answer's bytes, but over the client's bound of 2000 characters. The cut is thus made by the
    // client and not by the transport.
    if (model == "long") {
        return answer_with(repeat("长", 2500));
    }
    // With 20000 bytes this exceeds the transport limit of 16000, so the answer is given up as a
    // whole instead of being cut.
    if (model == "huge") {
        return answer_with(std::string(20000, 'x'));
    }
    return json_reply(404, {{"error", {{"code", "model_not_found"}}}});
}

class ChatModelTest : public ::testing::Test {
  protected:
    static outbound::ClientOptions loopback() {
        outbound::ClientOptions options;
        options.allow_private_targets = true;
        options.max_answer_bytes = 16000;
        return options;
    }
    // A short time-out, since the "slow" case waits for it to run out. The remaining options keep
    // their defaults, which the first test checks in the request.
    static CompletionOptions quick() {
        CompletionOptions options;
        options.timeout = 300ms;
        return options;
    }

    // The base address ends in /v1 and the client adds the rest of the path. The key can be
    // replaced to provoke a refusal.
    Endpoint endpoint(std::string model, std::string key = api_key) const {
        return {"OpenAI 兼容", service.url("/v1"), std::move(model), std::move(key)};
    }

    // Declared in order of use: the client is given http and so has to come after it.
    StandInServer service{chat_completions};
    outbound::HttpClient http{loopback()};
    ChatCompletionsClient client{http, quick()};
    std::vector<Message> messages{{"system", "你是客服"}, {"user", "我的订单到哪了？"}};
};

TEST_F(ChatModelTest, SendsTheConversationAndAnswersTheTrimmedText) {
    EXPECT_EQ(client.complete(endpoint("echo"), messages), "答复：我的订单到哪了？");

    auto slash = endpoint("echo");
    slash.base_url += "/";
    EXPECT_EQ(client.complete(slash, messages), "答复：我的订单到哪了？")
        << "a base address ending in a slash";

    const auto sent = json::parse(service.requests().front().body());
    EXPECT_EQ(sent["model"], "echo");
    // Compared as parsed JSON, so spacing and the order of members do not matter, while the order
    // of the messages does.
    EXPECT_EQ(sent["messages"], json::parse(R"([{"role":"system","content":"你是客服"},
                                                {"role":"user","content":"我的订单到哪了？"}])"));
    // The fixture sets neither the token limit nor the temperature, so these are the values the
    // client uses unless told otherwise.
    EXPECT_EQ(sent["max_tokens"], 800);
    EXPECT_EQ(sent["temperature"], 0.3);
    EXPECT_EQ(sent["stream"], false);
    EXPECT_EQ(service.requests().front()["Content-Type"], "application/json");
}

TEST_F(ChatModelTest, EveryFailureIsNoAnswerAndALogLineWithoutTheKey) {
    // Each reason is a piece of text that tells this failure from the others in the log. The one
    // for "huge" contains the byte limit set in loopback and has to change along with it.
    const struct {
        const char* model;
        const char* key;
        const char* reason; // in the log line
    } cases[] = {
        {"echo", "sk-wrong-key-0000", "401"},
        {"slow", api_key, "time-out"},
        {"broken", api_key, "500"},
        {"garbled", api_key, "not JSON"},
        {"numeric", api_key, "not text"},
        {"null", api_key, "not text"},
        {"blank", api_key, "empty"},
        {"no-choices", api_key, "no choices"},
        {"error-object", api_key, "data_inspection_failed"},
        {"huge", api_key, "over 16000 bytes"},
        {"unknown-model", api_key, "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ::testing::internal::CaptureStderr();
        const auto answer = client.complete(endpoint(c.model, c.key), messages);
        // Must be fetched in each round before the next capture begins, because GoogleTest allows
        // one stderr capture at a time.
        const auto logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, std::nullopt);
        EXPECT_NE(logged.find("127.0.0.1"), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
        EXPECT_EQ(logged.find(c.key), std::string::npos) << "the key was logged: " << logged;
        // Looks for the start of a key as well as the whole one. In the 401 case the service's own
        // message repeats the key, so copying that message into the log, even shortened, would
        // give it away.
        EXPECT_EQ(logged.find("sk-"), std::string::npos) << "part of a key was logged: " << logged;
    }
}

TEST_F(ChatModelTest, ALongAnswerIsCutToTheBoundInCharacters) {
    const auto whole = client.complete(endpoint("long"), messages);
    ASSERT_TRUE(whole);
    // The bound counts characters, and "长" takes three bytes in UTF-8, hence 6000 bytes for 2000
    // characters.
    EXPECT_EQ(whole->size(), 3U * 2000);
    // Compares with == inside EXPECT_TRUE, so a failure does not print two texts of 6000 bytes.
    EXPECT_TRUE(*whole == repeat("长", 2000)) << "cut between characters";

    CompletionOptions short_answers = quick();
    short_answers.max_answer_chars = 10;
    // Shares the HTTP client and differs in the character bound alone, which shows that the cut
    // follows the option and not a fixed number.
    ChatCompletionsClient brief{http, short_answers};
    EXPECT_EQ(brief.complete(endpoint("long"), messages), repeat("长", 10));
}

TEST_F(ChatModelTest, AnUnreachableOrGuardedEndpointIsNoAnswer) {
    const outbound::HttpClient guarded;
    ChatCompletionsClient outside{guarded, quick()};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(outside.complete(endpoint("echo"), messages), std::nullopt);
    // Goes through the client that may reach private targets, so the address itself is what makes
    // this call fail.
    EXPECT_EQ(client.complete({"", "not a url", "echo", api_key}, messages), std::nullopt);
    const auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("not a public address"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(api_key), std::string::npos) << logged;
    // The refusal has to come before connecting. A client that connected first and then dropped
    // the answer would also return nothing, but would be counted here.
    EXPECT_EQ(service.connections(), 0U);
}

} // namespace
} // namespace corvana::server::llm
