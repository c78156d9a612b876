/*
 * Turns a text into WAV data by running the speech program once per request, with the text piped
 * in and the sound piped out. synthesize first passes the rate limit, the text checks and the
 * limit on simultaneous runs, then spawns the child, writes the whole text, closes that pipe and
 * reads until end-of-file or the deadline. The child is reaped on success and on failure alike,
 * and the WAV header is corrected last, when the length is known. Pipes and the running slot are
 * released by destructors, so a throw at any step gives them back.
 */
#include "voice/speech.hpp"

#include "domain_error.hpp"
#include "log.hpp"
#include "utf8.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvana::server::voice {

namespace {

constexpr const char* unavailable = "语音合成服务未配置";
constexpr const char* failed = "语音合成失败，请稍后再试";

// A descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Swapping hands the old descriptor to `other`, whose destructor closes it.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    // Can be called early to signal end-of-file; the -1 keeps the destructor from closing the
    // number again after it may have been reused.
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe() {
    std::array<int, 2> ends{};
    // Close-on-exec keeps these ends out of other programs the process starts. A stray copy of a
    // write end would hold back end-of-file from the reader.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw DomainError(Failure::unavailable, failed);
    }
    return {Fd(ends[0]), Fd(ends[1])};
}

// Control characters other than line breaks become blanks; the rest is spoken as written.
std::string speakable(std::string_view text) {
    // Works bytewise without harming UTF-8, because the bytes of multi-byte characters are all
    // 0x80 or above.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        clean.push_back(byte < 0x20 && c != '\n' ? ' ' : c);
    }
    return clean;
}

// Writes all of `data` to a pipe whose reader may already be gone; never raises SIGPIPE.
bool write_all(int fd, std::string_view data) {
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // Blocked for this thread only: a write to a pipe without a reader then fails with EPIPE,
    // instead of raising a signal that ends the process by default.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    bool ok = true;
    while (!data.empty()) {
        const auto written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ok = false;
            break;
        }
        // A pipe may accept only part of the data; the rest goes in the next round.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    if (!ok) {
        // Take the SIGPIPE this thread may now have pending, so it is never delivered.
        const timespec zero{};
        // Has to happen before the old mask returns, as a pending signal would be delivered at
        // that moment. The zero timeout makes this a poll that never waits.
        while (sigtimedwait(&pipe_signal, nullptr, &zero) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// A WAV file written to a pipe cannot go back to fill in its sizes; set them from what arrived.
void fix_wav_sizes(std::string& wav) {
    // Only the plain 44-byte header is handled, with the "data" chunk at offset 36; anything else
    // is left untouched, since the offsets below would hit other fields.
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0 ||
        wav.compare(36, 4, "data") != 0) {
        return;
    }
    // Little-endian, as RIFF requires: 1036 is 0x040C and is stored as 0C 04 00 00.
    const auto put = [&wav](std::size_t at, std::size_t value) {
        for (int i = 0; i < 4; ++i) {
            wav[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    // The RIFF size leaves out its own first 8 bytes, the data size the whole header: a file of
    // 1044 bytes gets 1036 and 1000.
    put(4, wav.size() - 8);
    put(40, wav.size() - 44);
}

// Takes one of `limit` places for its lifetime. Adding first and looking at the previous value
// makes the test atomic: with a limit of 2, previous values 0 and 1 get a place, while a third
// caller sees 2 and undoes its addition.
class RunningSlot {
  public:
    RunningSlot(std::atomic<int>& running, int limit)
        : running_(running), taken_(running_.fetch_add(1) < limit) {
        if (!taken_) {
            running_.fetch_sub(1);
        }
    }
    ~RunningSlot() {
        if (taken_) {
            running_.fetch_sub(1);
        }
    }
    RunningSlot(const RunningSlot&) = delete;
    RunningSlot& operator=(const RunningSlot&) = delete;
    bool taken() const { return taken_; }

  private:
    std::atomic<int>& running_;
    bool taken_ = false;
};

} // namespace

std::string_view voice_for(std::string_view text) {
    // The bound keeps all three bytes of a sequence inside the text. Continuation bytes lie below
    // 0xC0, so in valid UTF-8 they cannot pass for a lead.
    for (std::size_t at = 0; at + 2 < text.size(); ++at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // U+3400..U+9FFF are three-byte sequences starting with 0xE3 (from U+3400) to 0xE9.
        if (lead >= 0xE3 && lead <= 0xE9) {
            const auto second = static_cast<unsigned char>(text[at + 1]);
            // 0xE3 also leads U+3000 to U+33FF, which includes kana and full-width punctuation.
            // U+3400 is E3 90 80, hence the test on the second byte.
            if (lead > 0xE3 || second >= 0x90) {
                return "cmn";
            }
        }
    }
    return "en";
}

// The limiter reads options_, not the moved-from parameter, so options_ must stay declared before
// flood_.
SpeechSynthesizer::SpeechSynthesizer(store::Store& store, SpeechOptions options, Clock clock)
    : options_(std::move(options)), flood_(store, "speech_address", options_.per_address_per_minute,
                                           std::chrono::minutes(1), std::move(clock)) {}

bool SpeechSynthesizer::available() const {
    return options_.program.is_absolute() && ::access(options_.program.c_str(), X_OK) == 0;
}

std::string SpeechSynthesizer::synthesize(std::string_view text, std::string_view client_address) {
    // Comes before the text is looked at, so blank and over-long requests face the limit too.
    if (const auto wait = flood_.acquire(client_address)) {
        throw DomainError::too_many("请求过于频繁，请稍后再试", *wait);
    }
    const auto trimmed = trim(text);
    if (trimmed.empty()) {
        throw DomainError(Failure::invalid, "朗读内容不能为空");
    }
    if (utf8_length(trimmed) > options_.max_chars) {
        throw DomainError(Failure::invalid, "朗读内容不能超过 500 个字符");
    }
    if (!available()) {
        throw DomainError(Failure::unavailable, unavailable);
    }
    // Held until return or throw, and so until the child has been reaped; the count covers
    // children still running.
    const RunningSlot slot{running_, options_.max_running};
    if (!slot.taken()) {
        throw DomainError(Failure::unavailable, "语音合成繁忙，请稍后再试");
    }

    auto input = make_pipe();
    auto output = make_pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in this order. The pipe ends must be duplicated onto 0 and 1
    // before closefrom closes everything from 3 up, the originals included.
    posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    const std::string program = options_.program.string();
    const std::string voice(voice_for(trimmed));
    std::vector<std::string> args{program, "-v", voice, "--stdin", "--stdout"};
    // These pointers refer to the strings in `args`, which must not change or go away before the
    // spawn. execve-style vectors end with a null pointer.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::array<char*, 1> environment{nullptr};

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        log::error("tts: cannot start " + program + ": " + std::strerror(spawned));
        throw DomainError(Failure::unavailable, failed);
    }
    // The parent drops the child's ends. With its own copy of the output's write end open, it
    // would never read end-of-file, and with the input's read end open, a dead child would not
    // make writes fail.
    input.read.reset();
    output.write.reset();

    // Taken from the steady clock, so setting the system time neither shortens nor extends a run.
    const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    bool ok = write_all(input.write.get(), speakable(trimmed));
    // End-of-file on standard input tells the child that the text is complete.
    input.write.reset();

    std::string wav;
    std::array<char, std::size_t{16} * 1024> chunk{};
    while (ok) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left is cut to 0 and counts as run out, so poll gets a positive
        // timeout.
        if (left.count() <= 0) {
            log::error("tts: espeak-ng ran out of time");
            ok = false;
            break;
        }
        pollfd readable{output.read.get(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue; // the deadline check above ends it
        }
        const auto got = ::read(output.read.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        wav.append(chunk.data(), static_cast<std::size_t>(got));
        // Checked after each chunk, so the buffer exceeds the limit by at most one chunk, 16 KiB,
        // before the run is given up.
        if (wav.size() > options_.max_output_bytes) {
            ok = false;
        }
    }
    if (!ok) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // Needed after a kill as well: a child that is not waited for stays as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output alone proves nothing: the child must also have exited by itself with code 0 and sent
    // more than a bare 44-byte header.
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || wav.size() <= 44) {
        throw DomainError(Failure::unavailable, failed);
    }
    fix_wav_sizes(wav);
    return wav;
}

} // namespace corvana::server::voice
