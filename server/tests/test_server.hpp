// An in-process corvana-server on an ephemeral loopback port, and a blocking client to talk to it.
//
//     TestServer server;
//     auto response = server.get("/api/health");
//     EXPECT_EQ(json_of(response)["status"], "ok");
//
// Its records live in a fresh data directory; server.services() reaches them directly (see
// accounts_fixture.hpp for creating tenants and users).
#pragma once

#include "asset_fixture.hpp"
#include "http/message.hpp"
#include "http/server.hpp"
#include "services.hpp"
#include "test_database.hpp"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvana::server::testing {

using Headers = std::vector<std::pair<http::Field, std::string>>;

// A multipart/form-data body as a browser sends one file: a text field `note`, then the file in the
// field `file`; and the headers that name its boundary.
inline constexpr std::string_view form_boundary = "----corvanaTestBoundary7MA4YWxk";
std::string form_with_file(std::string_view file_name, std::string_view data,
                           std::string_view content_type = "application/octet-stream");
Headers form_headers();

// One client connection. Every call blocks for at most a few seconds, then fails instead of hanging.
class TestClient {
  public:
    // `source_address`: the loopback address to connect from ("127.0.0.2"), to appear as another
    // client; the default lets the system choose.
    explicit TestClient(std::uint16_t port, std::string_view source_address = {});

    // Sends a request (Host and Content-Length are filled in) and reads the answer.
    http::Response request(http::Verb method, std::string_view target, std::string body = {},
                           const Headers& headers = {});

    void write_raw(std::string_view bytes);
    // Reads one answer; `to_head` for the answer to a HEAD request, which has no body.
    http::Response read_response(bool to_head = false);
    // Whether the server closes the connection (its end arrives) within `wait`.
    bool closed_by_server(std::chrono::milliseconds wait = std::chrono::seconds(3));

  private:
    // Runs one asynchronous operation to completion, or throws after the deadline.
    template <class Start>
    void await(Start&& start, std::chrono::milliseconds deadline = std::chrono::seconds(5));

    boost::asio::io_context io_context_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

// A clock that stands still until a test moves it; copies share one time.
class ManualClock {
  public:
    ManualClock();
    Clock clock() const;
    void advance(std::chrono::seconds by);

  private:
    std::shared_ptr<std::atomic<std::int64_t>> seconds_;
};

// Service options for tests: password hashing at the lowest cost, so that sign-ins are quick.
ServiceOptions fast_services();

// A temporary directory, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct TestServerOptions {
    const AssetFixture* assets = &AssetFixture::standard();
    // Serve from this data directory and leave it in place (a server started again on it finds its
    // records); by default a fresh one that goes with the server.
    std::optional<std::filesystem::path> data_dir{};
    // Keep records in this database and leave it in place; by default a fresh one (see
    // test_database.hpp) that goes with the server.
    std::optional<std::string> database_url{};
    http::SessionLimits limits{};
    ServiceOptions services = fast_services();
    std::vector<std::string> cors_origins{};
};

class TestServer {
  public:
    TestServer() : TestServer(TestServerOptions{}) {}
    explicit TestServer(const TestServerOptions& options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& base_url() const { return base_url_; } // "http://127.0.0.1:PORT"
    const std::filesystem::path& data_dir() const { return data_dir_; }
    // Where its records are; another server given it (and the data directory) finds them.
    const std::string& database_url() const { return database_url_; }

    TestClient connect(std::string_view source_address = {}) const {
        return TestClient{port_, source_address};
    }

    Services& services() { return *services_; }

    // One request on a fresh connection.
    http::Response request(http::Verb method, std::string_view target, std::string body = {},
                           const Headers& headers = {}) const;
    http::Response get(std::string_view target) const { return request(http::Verb::get, target); }

    // Stops the server; true when it finished within the timeout.
    bool stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    std::filesystem::path data_dir_;
    std::string database_url_;
    bool owns_data_dir_ = true;
    std::optional<TestDatabase> database_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<http::Server> server_;
    std::thread runner_;
    std::uint16_t port_ = 0;
    std::string base_url_;
};

// The JSON body of an answer (a test failure, not an exception, when it is not JSON).
nlohmann::json json_of(const http::Response& response);

} // namespace corvana::server::testing
