// POST /api/voice/tts {text} -> audio/wav; POST /api/voice/asr (multipart WAV) -> {text}, which
// answers 503 until a speech recognition provider is configured. Both are open to visitors.
#pragma once

#include "auth/guarded_router.hpp"
#include "voice/speech.hpp"

namespace corvana::server::voice {

void add_voice_routes(auth::GuardedRouter& routes, SpeechSynthesizer& speech);

} // namespace corvana::server::voice
