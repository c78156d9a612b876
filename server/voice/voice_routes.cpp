#include "voice/voice_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "rate_limit.hpp"

#include <memory>

namespace corvana::server::voice {

namespace {

using http::Status;

// A recording of a minute or two; a larger one still gets the answer that says why nothing is
// recognised rather than a 413.
constexpr std::size_t recording_limit = std::size_t{16} * 1024 * 1024;

} // namespace

void add_voice_routes(auth::GuardedRouter& routes, SpeechSynthesizer& speech, Clock clock) {
    auto flood = std::make_shared<RateLimit>(30, std::chrono::minutes(1), std::move(clock));

    routes.open(http::Verb::post, "/api/voice/tts", [&speech, flood](const http::RequestContext& request) {
        const auto text = http::string_field(request.json_object(), "text");
        if (const auto wait = flood->acquire(request.client_address())) {
            throw DomainError::too_many("请求过于频繁，请稍后再试", *wait);
        }
        http::Response response{Status::ok, 11};
        response.set(http::Field::server, http::server_name);
        response.set(http::Field::content_type, "audio/wav");
        response.set(http::Field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        response.body() = speech.synthesize(text);
        response.prepare_payload();
        return response;
    });

    routes.open(http::Verb::post, "/api/voice/asr",
                [](const http::RequestContext&) -> http::Response {
                    throw DomainError(Failure::unavailable, "语音识别服务未配置");
                },
                {recording_limit});
}

} // namespace corvana::server::voice
