// The corvana-server program as a test harness starts it: a process with options and signals.
#include "test_database.hpp"
#include "test_server.hpp"

#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves its declaration to us

namespace corvana::server::testing {
namespace {

// The program with its standard output on a pipe and its standard error in a file. It gets the
// test's environment minus CORVANA_* variables, so that only the arguments configure it.
class Program {
  public:
    // Starts the child at once, so a constructed Program has a running process or the constructor
    // has thrown. The process id and the run counter in the file name keep the error files of
    // parallel test processes, and of several programs in one test, apart.
    explicit Program(std::vector<std::string> args)
        : stderr_file_(
              std::filesystem::temp_directory_path() /
              ("corvana-main-test-stderr-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_))) {
        std::array<int, 2> pipe_fds{};
        if (::pipe(pipe_fds.data()) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions run in the child, in this order, before the program starts: the pipe's
        // write end becomes its standard output, then the read end, which belongs to the test, is
        // closed.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The program's own path goes first, as argv[0]. It must be inserted before the pointers
        // below are taken, because inserting can move the strings. args is a by-value copy and
        // keeps them alive until the spawn.
        args.insert(args.begin(), CORVANA_SERVER_BINARY);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("CORVANA_")) {
                env.push_back(*entry);
            }
        }
        env.push_back(nullptr);
        // posix_spawn returns the error number itself and 0 on success. Both arrays must end with
        // a null pointer, which is why one is pushed onto each.
        const int failed =
            ::posix_spawn(&pid_, CORVANA_SERVER_BINARY, &actions, nullptr, argv.data(), env.data());
        // The parent then closes its copy of the write end. While it stayed open, reading the pipe
        // would not come to an end when the child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        out_ = pipe_fds[0];
        if (failed != 0) {
            throw std::runtime_error("cannot start " CORVANA_SERVER_BINARY);
        }
    }

    // Kills and reaps a child that is still running, for instance after a failed assertion left
    // the test early. Once wait() has collected the exit status pid_ is -1 and this is skipped, so
    // no other process can be hit.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove(stderr_file_, ignored);
    }

    // A copy would kill the same process and close the same descriptor a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Everything written to stdout up to the first line break (or the end), waiting at most 10 s.
    std::string first_line() {
        std::string line;
        char c = 0;
        pollfd ready{out_, POLLIN, 0};
        // Reads one byte at a time so that nothing after the line break is taken from the pipe and
        // rest_of_output() can continue there. At the end of the output poll still reports the
        // descriptor ready, read returns 0 and the loop stops.
        while (::poll(&ready, 1, 10'000) == 1 && ::read(out_, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }

    // The rest of standard output, up to its end (once the program has ended).
    std::string rest_of_output() {
        std::string text;
        std::array<char, 4096> chunk{};
        pollfd ready{out_, POLLIN, 0};
        while (::poll(&ready, 1, 10'000) == 1) {
            const auto n = ::read(out_, chunk.data(), chunk.size());
            // Zero is the end of the output and a negative value a read error. Either way the text
            // gathered so far is returned.
            if (n <= 0) {
                break;
            }
            text.append(chunk.data(), static_cast<std::size_t>(n));
        }
        return text;
    }

    std::string error_output() const {
        std::ifstream in(stderr_file_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Call this before wait() has returned the exit status. After that pid_ is -1, which kill
    // takes to mean every process the caller may signal.
    void signal(int number) const { ::kill(pid_, number); }

    // The exit status, or -1 when the process has not ended within 10 s.
    int wait() {
        // Polls without blocking, 1000 times with 10 ms between tries, which makes the 10 s. If
        // they run out, pid_ is kept and the destructor can still kill the child.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A death by signal is mapped to 128 plus its number, as shells do. SIGTERM, 15,
                // would give 143 and cannot be mistaken for a normal exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10'000);
        }
        return -1;
    }

  private:
    static inline int runs_ = 0;
    std::filesystem::path stderr_file_;
    pid_t pid_ = -1;
    int out_ = -1;
};

// The port of a "corvana-server listening on http://127.0.0.1:PORT" line, or 0.
std::uint16_t port_of(std::string_view line) {
    const std::string_view prefix = "corvana-server listening on http://127.0.0.1:";
    if (!line.starts_with(prefix)) {
        return 0;
    }
    std::uint16_t port = 0;
    const auto digits = line.substr(prefix.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The number must fill the rest of the line. "8080" gives 8080, while "8080/" leaves a
    // character over and "70000" does not fit 16 bits, so both give 0, as does an empty rest.
    return ec == std::errc{} && end == digits.data() + digits.size() ? port : 0;
}

TEST(MainProgramTest, AnnouncesItsPortServesAndStopsOnSignal) {
    // Two levels below a directory of this process, so the server has to create the parents too.
    // The parent of the parent is that top directory, which the test removes as a whole.
    const auto data_dir = std::filesystem::temp_directory_path() /
                          ("corvana-main-test-" + std::to_string(::getpid())) / "nested" / "data";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Cleared before each signal's run, so the second run also starts without a data
        // directory.
        std::filesystem::remove_all(data_dir.parent_path().parent_path());
        Program program{{"--listen", "127.0.0.1:0", "--data-dir", data_dir.string()}};

        // Port 0 lets the system choose a free port, so the announced line is the only way to
        // learn it. Waiting for the line also holds the test back until the server has started.
        const auto line = program.first_line();
        const auto port = port_of(line);
        ASSERT_NE(port, 0) << line;
        EXPECT_TRUE(std::filesystem::is_directory(data_dir));

        TestClient client{port};
        EXPECT_EQ(client.request(http::Verb::get, "/api/health").result(), http::Status::ok);

        program.signal(signal);
        // An exit status of 0 shows that the signal was handled. Left to its default action,
        // SIGTERM would give 143 here and SIGINT 130.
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
    // Bad arguments end with 2, while arguments that parse but name a seed file that does not
    // exist end with 1. An empty first line means that nothing is expected on standard output in
    // those cases.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: corvana-server [--listen HOST:PORT] [--data-dir DIR] [options]"},
        {{"--listen", "nowhere"}, 2, ""},
        {{"--bogus"}, 2, ""},
        {{"--listen", "127.0.0.1:0", "--seed", "/nonexistent/seed.json"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        Program program{c.args};
        EXPECT_EQ(program.first_line(), c.first_line);
        EXPECT_EQ(program.wait(), c.exit_code);
    }
}

TEST(MainProgramTest, DemoPasswordsAppearOnceOnStandardOutputAndNeverInTheLog) {
    const auto data_dir =
        std::filesystem::temp_directory_path() / ("corvana-demo-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data_dir);
    // Both runs use the same arguments and the same data directory, so the second one finds what
    // the first one left.
    const std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data-dir", data_dir.string(), "--demo"};
    const auto credentials_file = data_dir / "demo-credentials.txt";

    std::string first_output;
    std::string first_log;
    std::string admin_password;
    {
        Program program{args};
        const auto port = port_of(program.first_line());
        ASSERT_NE(port, 0);
        // Opened only after the port line has arrived, so the server must have written the file
        // before announcing itself. Each entry is read as three words separated by white space.
        std::ifstream in(credentials_file);
        std::string username;
        std::string role;
        std::string password;
        while (in >> username >> role >> password) {
            if (username == "demo-admin") {
                admin_password = password;
            }
        }
        ASSERT_FALSE(admin_password.empty());
        TestClient client{port};
        // Signing in proves that the password in the file is the real one, so the searches for it
        // further down mean something.
        const auto signed_in =
            client.request(http::Verb::post, "/api/login",
                           nlohmann::json{{"username", "demo-admin"}, {"password", admin_password}}.dump());
        EXPECT_EQ(signed_in.result(), http::Status::ok) << signed_in.body();
        EXPECT_EQ(json_of(signed_in)["role"], "admin");
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(), 0);
        // Read after the process has ended, so the output is complete. The port line was already
        // consumed by first_line() and is not part of it.
        first_output = program.rest_of_output();
        first_log = program.error_output();
    }
    EXPECT_NE(first_output.find(admin_password), std::string::npos) << first_output;
    EXPECT_EQ(first_log.find(admin_password), std::string::npos) << first_log;

    // The demo accounts exist by now. This run must name the credentials file on standard output
    // instead of repeating the password.
    Program again{args};
    ASSERT_NE(port_of(again.first_line()), 0);
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(), 0);
    const auto later_output = again.rest_of_output();
    EXPECT_EQ(later_output.find(admin_password), std::string::npos) << later_output;
    EXPECT_NE(later_output.find(credentials_file.string()), std::string::npos) << later_output;
    EXPECT_EQ(again.error_output().find(admin_password), std::string::npos);
    std::filesystem::remove_all(data_dir);
}

TEST(MainProgramTest, TwoNodesOverOneDatabaseServeTheSameAccounts) {
    if (!TestDatabase::on_postgresql()) {
        GTEST_SKIP() << "several nodes share a PostgreSQL database";
    }
    // The database and the directories are declared before the programs and so are destroyed after
    // them, when neither node can still be using them.
    const TestDatabase database;
    const TempDir first_dir;
    const TempDir second_dir;
    const auto seed_file = first_dir.path() / "seed.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the first node is started to read it.
    std::ofstream(seed_file) << R"({"tenants": [{"name": "共用企业", "users": [
        {"username": "shared-admin", "password": "shared-pass-1", "role": "admin"}]}]})";

    // Both start at once: one applies the migrations, the other finds them applied.
    Program first{{"--listen", "127.0.0.1:0", "--data-dir", first_dir.path().string(), "--database",
                   database.url(), "--seed", seed_file.string()}};
    // Gets no seed file, so the shared account can reach it only through the database.
    Program second{
        {"--listen", "127.0.0.1:0", "--data-dir", second_dir.path().string(), "--database", database.url()}};
    // Both programs are already running, so waiting for the first line here does not delay the
    // start of the second.
    const auto first_port = port_of(first.first_line());
    const auto second_port = port_of(second.first_line());
    ASSERT_NE(first_port, 0) << first.error_output();
    ASSERT_NE(second_port, 0) << second.error_output();

    // The account that the first node created signs in on the second, and its token works on the first.
    TestClient second_client{second_port};
    const auto signed_in = second_client.request(
        http::Verb::post, "/api/login",
        nlohmann::json{{"username", "shared-admin"}, {"password", "shared-pass-1"}}.dump());
    ASSERT_EQ(signed_in.result(), http::Status::ok) << signed_in.body();
    const auto token = json_of(signed_in)["token"].get<std::string>();
    TestClient first_client{first_port};
    // The first node did not issue this token, so accepting it shows that sign-ins are shared
    // between the nodes as well as accounts.
    const auto profile = first_client.request(http::Verb::get, "/api/profile/me", {},
                                              {{http::Field::authorization, "Bearer " + token}});
    EXPECT_EQ(profile.result(), http::Status::ok) << profile.body();

    for (auto* program : {&first, &second}) {
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(), 0) << program->error_output();
    }
}

} // namespace
} // namespace corvana::server::testing
