/*
 * Runs a whole server inside the test process and talks to it over loopback sockets. The server's
 * loop runs on its own thread, while a client drives its own io_context on the calling thread, so
 * each client call looks synchronous and ends by a deadline. Start-up goes from data directory to
 * database, services, handler and server, and shutdown runs the other way, because each later part
 * uses the earlier ones. The helpers around them supply a movable clock, cheap password hashing,
 * temporary directories and form bodies.
 */
#include "test_server.hpp"

#include "routes.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace corvana::server::testing {

std::string form_with_file(std::string_view file_name, std::string_view data, std::string_view content_type) {
    const std::string boundary{form_boundary};
    std::string body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + std::string(file_name) + "\"\r\n";
    body += "Content-Type: " + std::string(content_type) + "\r\n\r\n";
    body += data;
    // The line break before the delimiter belongs to the delimiter, not to the file, so the data
    // arrives byte for byte. The trailing dashes mark the last part.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

Headers form_headers() {
    // The header names the boundary without the two dashes that the body puts before it on each
    // delimiter line.
    return {{http::Field::content_type, "multipart/form-data; boundary=" + std::string(form_boundary)}};
}

namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;

// Set explicitly because Beast's default limit for response bodies is smaller than large downloads
// may need.
constexpr std::uint64_t max_response_body = 64ULL * 1024 * 1024;

std::filesystem::path make_temp_dir() {
    auto pattern = (std::filesystem::temp_directory_path() / "corvana-server-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so the string must be mutable and is
    // the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    return pattern;
}

} // namespace

TestClient::TestClient(std::uint16_t port, std::string_view source_address) : socket_(io_context_) {
    if (!source_address.empty()) {
        // A socket must be open before it can be bound; port 0 leaves the choice of port to the
        // system.
        socket_.open(tcp::v4());
        socket_.bind({asio::ip::make_address(std::string(source_address)), 0});
    }
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
}

// Starts one operation with a handler that records its error code, then runs the context until it
// is done or the deadline passes. An empty result therefore means a timeout. The restart is needed
// because a context that ran out of work stays stopped.
template <class Start> void TestClient::await(Start&& start, std::chrono::milliseconds deadline) {
    std::optional<boost::system::error_code> result;
    start([&result](const boost::system::error_code& ec, std::size_t) { result = ec; });
    io_context_.restart();
    io_context_.run_for(deadline);
    if (!result) {
        // The cancelled handler still has to run before this function returns, since it writes to
        // the local result.
        socket_.cancel();
        io_context_.restart();
        io_context_.run();
        throw std::runtime_error("no answer from the server in time");
    }
    if (*result) {
        throw boost::system::system_error(*result);
    }
}

http::Response TestClient::request(http::Verb method, std::string_view target, std::string body,
                                   const Headers& headers) {
    http::Request request{method, target, 11};
    request.set(http::Field::host, "127.0.0.1");
    for (const auto& [field, value] : headers) {
        request.set(field, value);
    }
    request.body() = std::move(body);
    // Derives Content-Length from the body, so it must come after the body is set.
    request.prepare_payload();
    await([&](auto handler) { bhttp::async_write(socket_, request, handler); });
    return read_response(method == http::Verb::head);
}

void TestClient::write_raw(std::string_view bytes) {
    await(
        [&](auto handler) { asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), handler); });
}

http::Response TestClient::read_response(bool to_head) {
    // The parser is new for each answer, but the buffer is a member: bytes read past the end of
    // one answer are kept for the next.
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(max_response_body);
    // An answer to HEAD may announce a length with no body behind it; without this the read would
    // wait for that body.
    parser.skip(to_head);
    await([&](auto handler) { bhttp::async_read(socket_, buffer_, parser, handler); });
    return parser.release();
}

bool TestClient::closed_by_server(std::chrono::milliseconds wait) {
    // Unread bytes mean that the server sent something not yet consumed, so the answer is no
    // without waiting.
    if (buffer_.size() > 0) {
        return false;
    }
    std::array<char, 256> scratch{};
    try {
        await([&](auto handler) { socket_.async_read_some(asio::buffer(scratch), handler); }, wait);
    } catch (const boost::system::system_error& error) {
        return error.code() == asio::error::eof || error.code() == asio::error::connection_reset;
    } catch (const std::runtime_error&) {
        return false; // still open when the wait ran out
    }
    return false; // the server sent something more
}

ManualClock::ManualClock()
    : seconds_(
          std::make_shared<std::atomic<std::int64_t>>(to_unix_seconds(std::chrono::system_clock::now()))) {}

Clock ManualClock::clock() const {
    // The function holds its own share of the counter, so it sees later advances and may outlive
    // the ManualClock.
    return [seconds = seconds_] { return TimePoint{std::chrono::seconds(seconds->load())}; };
}

void ManualClock::advance(std::chrono::seconds by) {
    *seconds_ += by.count();
}

ServiceOptions fast_services() {
    ServiceOptions options;
    options.accounts.password_cost = auth::PasswordCost::minimal;
    return options;
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TestServer::TestServer(const TestServerOptions& options)
    : data_dir_(options.data_dir ? *options.data_dir : make_temp_dir()), owns_data_dir_(!options.data_dir) {
    if (!options.database_url) {
        database_.emplace(data_dir_ / store::database_file_name);
    }
    auto services = options.services;
    if (!services.uploads_dir) {
        services.uploads_dir = data_dir_ / "uploads"; // as the program keeps them
    }
    database_url_ = options.database_url ? *options.database_url : database_->url();
    services_ = std::make_unique<Services>(database_url_, services);
    // The routes refer to the services, which is why the services exist first and are destroyed
    // after the server.
    auto handler = std::make_shared<const http::RequestHandler>(
        make_api_router(*services_), options.assets->table(), http::CorsPolicy{options.cors_origins},
        make_upgrade_routes(*services_));
    http::ServerOptions server_options;
    server_options.endpoint = {asio::ip::make_address("127.0.0.1"), 0};
    server_options.limits = options.limits;
    server_ = std::make_unique<http::Server>(server_options, std::move(handler));
    // The endpoint asks for port 0, so the real port is known only once start returns; the thread
    // that runs the server comes after that.
    port_ = server_->start().port();
    base_url_ = "http://127.0.0.1:" + std::to_string(port_);
    runner_ = std::thread([this] { server_->run(); });
}

TestServer::~TestServer() {
    // Joins the runner thread before the server it uses is destroyed. A TestDatabase, if there is
    // one, goes later still, as a member, once the services have let go of it.
    stop();
    server_.reset();
    services_.reset();
    if (owns_data_dir_) {
        std::error_code ignored;
        std::filesystem::remove_all(data_dir_, ignored);
    }
}

bool TestServer::stop(std::chrono::milliseconds timeout) {
    // The thread is already joined after an earlier stop, so a test may stop the server itself and
    // leave the destructor nothing to do.
    if (!runner_.joinable()) {
        return true;
    }
    server_->stop();
    // A thread cannot be joined with a time limit, so the join runs in a task whose future can be
    // waited on. On a timeout the context is stopped by force, which lets run return and the join
    // finish.
    auto finished = std::async(std::launch::async, [this] { runner_.join(); });
    if (finished.wait_for(timeout) == std::future_status::ready) {
        return true;
    }
    server_->io_context().stop();
    finished.wait();
    return false;
}

http::Response TestServer::request(http::Verb method, std::string_view target, std::string body,
                                   const Headers& headers) const {
    return connect().request(method, target, std::move(body), headers);
}

nlohmann::json json_of(const http::Response& response) {
    // With exceptions off, a parse failure gives a discarded value, which the next line turns into
    // a test failure.
    auto body = nlohmann::json::parse(response.body(), nullptr, false);
    EXPECT_FALSE(body.is_discarded()) << "not JSON: " << response.body();
    return body;
}

} // namespace corvana::server::testing
