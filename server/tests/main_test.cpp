// The corvana-server program as a test harness starts it: a process with options and signals.
#include "test_server.hpp"

#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves its declaration to us

namespace corvana::server::testing {
namespace {

class Program {
  public:
    explicit Program(std::vector<std::string> args) {
        std::array<int, 2> pipe_fds{};
        if (::pipe(pipe_fds.data()) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        args.insert(args.begin(), CORVANA_SERVER_BINARY);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int failed =
            ::posix_spawn(&pid_, CORVANA_SERVER_BINARY, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        out_ = pipe_fds[0];
        if (failed != 0) {
            throw std::runtime_error("cannot start " CORVANA_SERVER_BINARY);
        }
    }

    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Everything written to stdout up to the first line break (or the end), waiting at most 10 s.
    std::string first_line() {
        std::string line;
        char c = 0;
        pollfd ready{out_, POLLIN, 0};
        while (::poll(&ready, 1, 10'000) == 1 && ::read(out_, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }

    void signal(int number) const { ::kill(pid_, number); }

    // The exit status, or -1 when the process has not ended within 10 s.
    int wait() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10'000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(MainProgramTest, AnnouncesItsPortServesAndStopsOnSignal) {
    const auto data_dir = std::filesystem::temp_directory_path() /
                          ("corvana-main-test-" + std::to_string(::getpid())) / "nested" / "data";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove_all(data_dir.parent_path().parent_path());
        Program program{{"--listen", "127.0.0.1:0", "--data-dir", data_dir.string()}};

        const auto line = program.first_line();
        const std::string_view prefix = "corvana-server listening on http://127.0.0.1:";
        ASSERT_TRUE(line.starts_with(prefix)) << line;
        std::uint16_t port = 0;
        const auto digits = std::string_view(line).substr(prefix.size());
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        ASSERT_TRUE(ec == std::errc{} && end == digits.data() + digits.size() && port != 0) << line;
        EXPECT_TRUE(std::filesystem::is_directory(data_dir));

        TestClient client{port};
        EXPECT_EQ(client.request(http::Verb::get, "/api/health").result(), http::Status::ok);

        program.signal(signal);
        EXPECT_EQ(program.wait(), 0);
    }
    std::filesystem::remove_all(data_dir.parent_path().parent_path());
}

TEST(MainProgramTest, HelpAndBadOptions) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string first_line;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: corvana-server [--listen HOST:PORT] [--data-dir DIR]"},
        {{"--listen", "nowhere"}, 2, ""},
        {{"--bogus"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        Program program{c.args};
        EXPECT_EQ(program.first_line(), c.first_line);
        EXPECT_EQ(program.wait(), c.exit_code);
    }
}

} // namespace
} // namespace corvana::server::testing
