// Text to speech with espeak-ng, and the place where speech recognition would plug in.
//
// espeak-ng runs as a child process without a shell: the program's absolute path and a fixed
// argument vector, the text on its standard input (so no text can become an option), standard
// error discarded, no inherited descriptors, an empty environment. Each run has a time limit and
// the number of runs at once is bounded; the text is at most 500 characters. Anyone may ask for
// speech, so each client address gets a limited number of runs a minute.
#pragma once

#include "clock.hpp"
#include "limits/rate_limit.hpp"
#include "store/store.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvana::server::voice {

struct SpeechOptions {
    std::filesystem::path program = "/usr/bin/espeak-ng";
    std::chrono::milliseconds timeout{10'000};
    std::size_t max_chars = 500;
    int max_running = 2;
    std::size_t max_output_bytes = std::size_t{16} * 1024 * 1024;
    std::size_t per_address_per_minute = 30;
};

class SpeechSynthesizer {
  public:
    SpeechSynthesizer(store::Store& store, SpeechOptions options, Clock clock);

    // Whether the program is there to run.
    bool available() const;

    // The speech as WAV data (16-bit mono PCM): Mandarin for text with Chinese characters, else
    // English. Too many requests from the client address lately: Failure::too_many; blank or
    // over-long text: Failure::invalid; no program, too many runs at once, or a run that fails or
    // overruns: Failure::unavailable.
    std::string synthesize(std::string_view text, std::string_view client_address);

  private:
    SpeechOptions options_;
    std::atomic<int> running_{0};
    limits::RateLimit flood_;
};

// Picks the espeak-ng voice for a text: "cmn" when it has Chinese characters, else "en".
std::string_view voice_for(std::string_view text);

} // namespace corvana::server::voice
