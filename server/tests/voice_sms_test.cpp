// Read-aloud speech, the unconfigured speech recognition, and SMS codes that prove a visitor's
// phone number.
#include "accounts_fixture.hpp"
#include "sms/verification.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace corvana::server::testing {
namespace {

using http::Field;
using http::Status;
using nlohmann::json;
using namespace std::chrono_literals;

// The first speech test checks this path to decide whether to skip, and the invalid-text cases
// further down name it as their program.
constexpr const char* espeak = "/usr/bin/espeak-ng";

// Builds the number lowest byte first, so the bytes 24 01 00 00 (hex) give 0x124, which is 292.
// The caller must make sure that at + 4 does not pass the end of data, because operator[] does no
// bounds check.
std::uint32_t little_endian(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Going through unsigned char matters where char is signed: a byte such as 0xF0 would
        // otherwise widen to 0xFFFFFFF0 and set all the higher bits of the result.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    }
    return value;
}

// A stand-in for espeak-ng: a script with a body of our choosing.
std::filesystem::path script(const std::filesystem::path& dir, std::string_view name, std::string_view body) {
    const auto path = dir / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement. A
    // script still open for writing could be refused when the server tries to run it.
    std::ofstream{path} << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
}

TEST(SpeechTest, TextBecomesAWaveFileInChineseAndEnglish) {
    // Real speech needs the real program, so a machine without it skips this test instead of
    // failing. The tests below use scripts or expect errors and need no such check.
    if (::access(espeak, X_OK) != 0) {
        GTEST_SKIP() << "espeak-ng is not installed";
    }
    TestServer server;
    for (const auto* text : {"您好，满 99 元包邮。", "Hello, how can I help you?"}) {
        SCOPED_TRACE(text);
        const auto response = post_json(server, "/api/voice/tts", {{"text", text}});
        ASSERT_EQ(response.result(), Status::ok) << response.body();
        EXPECT_EQ(response[Field::content_type], "audio/wav");
        const auto& wav = response.body();
        // Stops the test on a short body, since the substr calls and header reads below go as far
        // as byte 44.
        ASSERT_GT(wav.size(), 1000U);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 4), "WAVE");
        // The RIFF size leaves out the 8 bytes of the tag and the size field itself, so a
        // 1,044-byte body must say 1,036. A program that writes to a pipe cannot go back to fill
        // in such sizes, which makes them worth checking.
        EXPECT_EQ(little_endian(wav, 4), wav.size() - 8) << "the RIFF size must describe the body";
        EXPECT_EQ(wav.substr(36, 4), "data");
        // With "data" at byte 36 and its size at byte 40, the samples start at byte 44 and must
        // fill the rest of the body.
        EXPECT_EQ(little_endian(wav, 40), wav.size() - 44);
    }
}

TEST(SpeechTest, TheTextGoesToTheProgramsInputNeverIntoItsArguments) {
    TempDir dir;
    const auto args_file = dir.path() / "args";
    const auto input_file = dir.path() / "input";
    TestServerOptions options;
    // The script writes each argument followed by a bar to one file, copies its standard input to
    // another, then prints a 44-byte WAV header and 100 zero bytes. The doubled backslashes leave
    // the octal escapes for the shell's printf to turn into bytes.
    options.services.speech.program = script(
        dir.path(), "fake-espeak",
        "printf '%s|' \"$@\" > '" + args_file.string() + "'\ncat > '" + input_file.string() +
            "'\nprintf 'RIFF\\044\\0\\0\\0WAVEfmt \\020\\0\\0\\0\\1\\0\\1\\0\\042\\126\\0\\0\\104\\254\\0\\0"
            "\\2\\0\\020\\0data\\0\\0\\0\\0'\nhead -c 100 /dev/zero");
    TestServer server{options};

    // Mixes what looks like an option, command substitutions, a command separator and non-ASCII
    // text, so passing the text as an argument or through a shell would change the recorded files.
    const std::string text = "--version $(touch pwned); rm -rf / `id` 你好";
    const auto response = post_json(server, "/api/voice/tts", {{"text", text}});
    ASSERT_EQ(response.result(), Status::ok) << response.body();
    // The 44 header bytes plus the 100 zero bytes from the script.
    EXPECT_EQ(response.body().size(), 144U);
    std::ifstream args{args_file};
    // Comparing the whole argument list proves that no part of the text was added to it, while the
    // input file below must hold the text byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(args), {}), "-v|cmn|--stdin|--stdout|");
    std::ifstream input{input_file};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(input), {}), text);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(SpeechTest, FailuresAreClearErrorsNeverFakeAudio) {
    TempDir dir;
    struct Case {
        const char* name;
        std::filesystem::path program;
        json body;
        Status status;
        const char* detail;
    };
    // Sleeps far longer than the 500 ms timeout set below, so this case can only end in time if
    // the server gives up on the program.
    const auto slow = script(dir.path(), "slow", "sleep 5");
    const auto broken = script(dir.path(), "broken", "exit 3");
    // The first three rows fail in the program and expect 503; the last three fail on the text and
    // expect 400. Those last rows run even where espeak-ng is missing, so the text has to be
    // checked before the program. The 501 letters are one more than the limit.
    const Case cases[] = {
        {"no program",
         dir.path() / "missing",
         {{"text", "你好"}},
         Status::service_unavailable,
         "语音合成服务未配置"},
        {"a program that overruns",
         slow,
         {{"text", "你好"}},
         Status::service_unavailable,
         "语音合成失败，请稍后再试"},
        {"a program that fails",
         broken,
         {{"text", "你好"}},
         Status::service_unavailable,
         "语音合成失败，请稍后再试"},
        {"no text", espeak, json::object(), Status::bad_request, "缺少字段 text"},
        {"blank text", espeak, {{"text", "  "}}, Status::bad_request, "朗读内容不能为空"},
        {"text too long",
         espeak,
         {{"text", std::string(501, 'a')}},
         Status::bad_request,
         "朗读内容不能超过 500 个字符"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServerOptions options;
        options.services.speech.program = c.program;
        options.services.speech.timeout = 500ms;
        TestServer server{options};
        // Taken after the server is built, so its start-up does not count. The 3 second bound
        // leaves room above the 500 ms timeout yet stays below the 5 seconds the slow script
        // sleeps.
        const auto started = std::chrono::steady_clock::now();
        const auto response = post_json(server, "/api/voice/tts", c.body);
        EXPECT_EQ(response.result(), c.status);
        EXPECT_EQ(json_of(response)["detail"], c.detail);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
}

TEST(SpeechRecognitionTest, AnswersThatNoServiceIsConfigured) {
    TestServer server;
    // The two million bytes contain no multipart boundary, so the expected 503 cannot depend on
    // parsing an upload, and a body of this size must not draw a different error.
    const auto response = server.request(http::Verb::post, "/api/voice/asr", std::string(2'000'000, 'x'),
                                         {{Field::content_type, "multipart/form-data; boundary=b"}});
    EXPECT_EQ(response.result(), Status::service_unavailable);
    EXPECT_EQ(json_of(response)["detail"], "语音识别服务未配置");
}

// Keeps the codes it is asked to send.
class RecordingSms : public sms::SmsProvider {
  public:
    std::string_view name() const override { return "recording"; }
    void send_code(std::string_view mobile, std::string_view code) override {
        const std::scoped_lock lock{mutex};
        sent.emplace_back(mobile, code);
    }
    // Returns a copy made under the lock, or an empty string when nothing has been sent.
    std::string last_code() {
        const std::scoped_lock lock{mutex};
        return sent.empty() ? std::string() : sent.back().second;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> sent;
};

// Gives each test a manual clock, a recording provider and two sessions from different clients, so
// that tests can tell limits per session from limits per number.
class SmsCodeTest : public ApiTest {
  protected:
    SmsCodeTest() : SmsCodeTest(std::make_shared<RecordingSms>()) {}

    // The base class builds the server before this class's members exist, so the provider arrives
    // as a parameter: first shared with the server options, then moved into the member. Both ends
    // hold the same object, which lets a test read the code the server sent.
    explicit SmsCodeTest(std::shared_ptr<RecordingSms> recording)
        : ApiTest(TestTime::manual, sending_through(recording)), provider(std::move(recording)) {
        accounts.tenant();
        session = start("c-one");
        other_session = start("c-two");
    }

    // Static because it runs while the base class is still being built.
    static TestServerOptions sending_through(const std::shared_ptr<RecordingSms>& provider) {
        TestServerOptions options;
        options.services.sms_provider = provider;
        return options;
    }

    std::string start(const std::string& client) { return start_conversation({{"client_id", client}}); }

    http::Response request_code(const std::string& session_id, const std::string& mobile = "13800138000") {
        return post_json(server, "/api/sms/verify-code", {{"session_id", session_id}, {"mobile", mobile}});
    }

    http::Response check(const std::string& code, const std::string& session_id,
                         const std::string& mobile = "13800138000") {
        return post_json(server, "/api/sms/verify-code/check",
                         {{"session_id", session_id}, {"mobile", mobile}, {"code", code}});
    }

    // Gives six digits that differ from the code, even when the code is "000000". The length
    // matters, since a code of another length is refused for its format and would not test a wrong
    // guess.
    static std::string wrong(const std::string& code) { return code == "000000" ? "111111" : "000000"; }

    std::shared_ptr<RecordingSms> provider;
    std::string session;
    std::string other_session;
};

TEST_F(SmsCodeTest, TheRightCodeProvesThePhoneOnceAndOnlyForItsSessionAndNumber) {
    ASSERT_EQ(request_code(session).result(), Status::ok);
    ASSERT_EQ(provider->sent.size(), 1U);
    const auto code = provider->last_code();
    EXPECT_EQ(code.size(), 6U);

    // Another session or another number gets the same answer as an expired code, which does not
    // reveal that a code exists elsewhere. None of these three failures uses up the code, as the
    // success below shows.
    EXPECT_EQ(json_of(check(code, other_session))["detail"], "验证码已失效，请重新获取");
    EXPECT_EQ(json_of(check(code, session, "13900139000"))["detail"], "验证码已失效，请重新获取");
    EXPECT_EQ(json_of(check(wrong(code), session))["detail"], "验证码错误");
    EXPECT_FALSE(server.services().chat.session(session)->phone_verified);

    ASSERT_EQ(check(code, session).result(), Status::ok);
    const auto record = server.services().chat.session(session);
    EXPECT_TRUE(record->phone_verified);
    EXPECT_EQ(record->track.customer_phone, "13800138000");

    EXPECT_EQ(json_of(check(code, session))["detail"], "验证码已失效，请重新获取") << "a code works once";
}

TEST_F(SmsCodeTest, CodesExpireAfterFiveMinutes) {
    ASSERT_EQ(request_code(session).result(), Status::ok);
    const auto code = provider->last_code();
    // One second past the 300 that make five minutes, on the manual clock, so the test does not
    // really wait.
    clock.advance(std::chrono::seconds(301));
    EXPECT_EQ(json_of(check(code, session))["detail"], "验证码已失效，请重新获取");
}

TEST_F(SmsCodeTest, FiveWrongTriesVoidTheCode) {
    ASSERT_EQ(request_code(session).result(), Status::ok);
    const auto code = provider->last_code();
    // Four wrong tries leave the code alive. The fifth gets its own message, and after it even the
    // right code is answered as expired.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(json_of(check(wrong(code), session))["detail"], "验证码错误");
    }
    EXPECT_EQ(json_of(check(wrong(code), session))["detail"], "验证码错误次数过多，请重新获取");
    EXPECT_EQ(json_of(check(code, session))["detail"], "验证码已失效，请重新获取");
}

TEST_F(SmsCodeTest, SendingIsLimitedPerNumber) {
    ASSERT_EQ(request_code(session).result(), Status::ok);
    // A different session asks for the same number, so a refusal here shows that the limit follows
    // the number and not the session.
    const auto again = request_code(other_session);
    EXPECT_EQ(again.result(), Status::too_many_requests);
    EXPECT_FALSE(again[Field::retry_after].empty());
    EXPECT_EQ(request_code(session, "13900139000").result(), Status::ok) << "another number is not held up";

    // Starts at 2 because the first send was above. Sends succeed at 0, 61, 122, 183 and 244
    // seconds, so the refused request in between did not count towards the five.
    for (int sent = 2; sent <= 5; ++sent) {
        clock.advance(std::chrono::seconds(61));
        ASSERT_EQ(request_code(session).result(), Status::ok) << "send " << sent;
    }
    clock.advance(std::chrono::seconds(61));
    EXPECT_EQ(request_code(session).result(), Status::too_many_requests) << "a sixth code within the hour";
    // Moves from 305 to 3,905 seconds, more than an hour after the last successful send at 244, so
    // all five have left the window.
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ(request_code(session).result(), Status::ok);
}

TEST_F(SmsCodeTest, BadRequestsAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        json body;
        Status status;
        const char* detail;
    };
    // Each row breaks one thing only: the first number has eleven digits but a bad prefix, the
    // second a good prefix but ten digits.
    const Case cases[] = {
        {"a number starting 12",
         {{"session_id", session}, {"mobile", "12800138000"}},
         Status::bad_request,
         "请输入正确的手机号"},
        {"ten digits",
         {{"session_id", session}, {"mobile", "1380013800"}},
         Status::bad_request,
         "请输入正确的手机号"},
        {"an unknown session",
         {{"session_id", std::string(32, 'a')}, {"mobile", "13800138000"}},
         Status::not_found,
         "会话不存在或已失效"},
        {"no session", {{"mobile", "13800138000"}}, Status::bad_request, "缺少字段 session_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = post_json(server, "/api/sms/verify-code", c.body);
        EXPECT_EQ(response.result(), c.status);
        EXPECT_EQ(json_of(response)["detail"], c.detail);
    }
    EXPECT_TRUE(provider->sent.empty());
    // No code was ever sent for this session, yet the answer is about the format, so the length is
    // checked before any code is looked up.
    EXPECT_EQ(json_of(check("12345", session))["detail"], "请输入 6 位验证码");
}

// Session and number are both valid here, so the missing provider is the only reason left for the
// 503.
TEST(SmsWithoutProviderTest, SendingIsAClearErrorNotAFakeSuccess) {
    TestServer server;
    AccountsFixture accounts{server};
    accounts.tenant();
    const auto session = start_conversation(server, {{"client_id", "c"}});
    const auto response =
        post_json(server, "/api/sms/verify-code", {{"session_id", session}, {"mobile", "13800138000"}});
    EXPECT_EQ(response.result(), Status::service_unavailable);
    EXPECT_EQ(json_of(response)["detail"], "短信服务未配置");
}

} // namespace
} // namespace corvana::server::testing
