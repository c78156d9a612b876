#include "voice/voice_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <utility>

namespace corvana::server::voice {

namespace {

using http::Status;

// A recording of a minute or two; a larger one still gets the answer that says why nothing is
// recognised rather than a 413.
constexpr std::size_t recording_limit = std::size_t{16} * 1024 * 1024;

} // namespace

void add_voice_routes(auth::GuardedRouter& routes, SpeechSynthesizer& speech) {
    routes.open(http::Verb::post, "/api/voice/tts", [&speech](const http::RequestContext& request) {
        const auto text = http::string_field(request.json_object(), "text");
        auto wav = speech.synthesize(text, request.client_address());
        http::Response response{Status::ok, 11};
        response.set(http::Field::server, http::server_name);
        response.set(http::Field::content_type, "audio/wav");
        response.set(http::Field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        response.body() = std::move(wav);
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
