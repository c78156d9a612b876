/*
 * Drives a running server over real loopback sockets and checks what a client sees: status,
 * headers, body and whether the connection stays open. Each test starts its own TestServer and
 * reaches it through server.get or through a client from connect(), which keeps one connection for
 * several exchanges. Where the request itself must be malformed or incomplete, write_raw sends the
 * bytes as given and read_response collects the answer separately. closed_by_server then tells
 * whether the server ended the connection.
 */
#include "test_server.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using http::Field;
using http::Status;
using http::Verb;

TEST(ServerTest, HealthOverARealConnection) {
    TestServer server;
    EXPECT_TRUE(std::filesystem::is_directory(server.data_dir()));
    EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));

    const auto response = server.get("/api/health");
    EXPECT_EQ(response.result(), Status::ok);
    EXPECT_EQ(response[Field::content_type], "application/json");
    // Compares parsed JSON, so spacing in the body does not matter, but an extra key would fail.
    EXPECT_EQ(json_of(response), nlohmann::json({{"status", "ok"}}));
}

// The requests share one client and depend on their order: a stray or missing byte in one answer
// shifts the start of the next.
TEST(ServerTest, KeepsTheConnectionAliveAcrossRequests) {
    TestServer server;
    auto client = server.connect();
    // A HEAD answer announces a length but carries no body: the next answer must still line up.
    const auto head = client.request(Verb::head, "/widget.js");
    EXPECT_EQ(head.result(), Status::ok);
    EXPECT_EQ(head[Field::content_length],
              std::to_string(AssetFixture::standard().content("/widget.js").size()));
    for (int i = 0; i < 2; ++i) {
        const auto response = client.request(Verb::get, "/api/health");
        EXPECT_EQ(response.result(), Status::ok);
        EXPECT_TRUE(response.keep_alive());
    }
    // The page route answers with the stored brotli form of /index.html, so the body is compared
    // with the compressed bytes as they are.
    const auto page = client.request(Verb::get, "/admin/bots", {}, {{Field::accept_encoding, "br"}});
    EXPECT_EQ(page[Field::content_encoding], "br");
    EXPECT_EQ(page.body(), AssetFixture::standard().compressed("/index.html"));
    // False after 200 ms means the server still held the connection open once the last answer was
    // out.
    EXPECT_FALSE(client.closed_by_server(std::chrono::milliseconds(200)));
}

TEST(ServerTest, InvitesTheBodyWhenTheClientExpectsContinue) {
    TestServer server;
    auto client = server.connect();
    // Announces five body bytes but sends none yet. The interim 100 has to arrive before "hello"
    // is written, and the final 200 follows on the same connection.
    client.write_raw("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
                     "Expect: 100-continue\r\n\r\n");
    EXPECT_EQ(client.read_response().result(), Status::continue_);
    client.write_raw("hello");
    EXPECT_EQ(client.read_response().result(), Status::ok);
}

TEST(ServerTest, ClosesWhenTheClientAsksTo) {
    TestServer server;
    auto client = server.connect();
    const auto response = client.request(Verb::get, "/api/health", {}, {{Field::connection, "close"}});
    EXPECT_EQ(response.result(), Status::ok);
    EXPECT_FALSE(response.keep_alive());
    EXPECT_TRUE(client.closed_by_server());
}

TEST(ServerTest, AnswersBrokenRequestsWith4xx) {
    struct Case {
        const char* name;
        std::string request;
        Status status;
        // Whether the server ends the connection after its answer. After broken framing it cannot
        // tell where a next request would begin.
        bool closes;
    };
    const std::string host = "Host: 127.0.0.1\r\n";
    // Sizes are picked to cross one limit each: a 9,216-byte path against 8,192, and 20 KiB in one
    // header. The 2,000,000-byte body is only announced, so the refusal must come from the headers
    // alone. The chunk size 120000 is hexadecimal and matches the 0x120000 (1,179,648) bytes sent.
    const Case cases[] = {
        {"garbage request line", "HELLO\r\n\r\n", Status::bad_request, true},
        {"missing version", "GET /api/health\r\n\r\n", Status::bad_request, true},
        {"bad version", "GET /api/health HTTP/x.1\r\n" + host + "\r\n", Status::bad_request, true},
        {"bad method token", "G(T /api/health HTTP/1.1\r\n" + host + "\r\n", Status::bad_request, true},
        {"header without colon", "GET /api/health HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", Status::bad_request,
         true},
        {"bad content length", "POST /api/health HTTP/1.1\r\n" + host + "Content-Length: ten\r\n\r\n",
         Status::bad_request, true},
        {"target over 8 KiB", "GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
         Status::uri_too_long, true},
        {"target far over the header limit",
         "GET /" + std::string(64 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n", Status::uri_too_long, true},
        {"headers over the limit",
         "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(20 * 1024, 'b') + "\r\n\r\n",
         Status::request_header_fields_too_large, true},
        {"body over the route's limit",
         "POST /api/health HTTP/1.1\r\n" + host + "Content-Length: 2000000\r\n\r\n",
         Status::payload_too_large, true},
        {"chunked body over the limit",
         "POST /api/health HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n120000\r\n" +
             std::string(0x120000, 'c') + "\r\n0\r\n\r\n",
         Status::payload_too_large, true},
        // Well-formed but unknown methods are routed and refused; the connection stays usable.
        {"unknown method", "BREW /api/health HTTP/1.1\r\n" + host + "\r\n", Status::method_not_allowed,
         false},
        {"unknown method on a page", "BREW /agent HTTP/1.1\r\n" + host + "\r\n", Status::method_not_allowed,
         false},
    };
    // One server takes the whole table, so damage done by one case shows up in a later one or in
    // the final health check.
    TestServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = server.connect();
        // Large requests are written in full before the answer is read; a server that cut the
        // connection too early could make this write fail.
        ASSERT_NO_THROW(client.write_raw(c.request));
        const auto response = client.read_response();
        EXPECT_EQ(response.result(), c.status);
        EXPECT_TRUE(json_of(response)["detail"].is_string());
        if (c.closes) {
            EXPECT_TRUE(client.closed_by_server());
        } else {
            // Reuses the same client, which proves that the refused request was read to its end.
            EXPECT_EQ(client.request(Verb::get, "/api/health").result(), Status::ok);
        }
    }
    EXPECT_EQ(server.get("/api/health").result(), Status::ok);
}

TEST(ServerTest, DropsClientsThatStallWhileOthersAreServed) {
    TestServerOptions options;
    // Shortened so that the test need not wait for the default time-out.
    options.limits.header_timeout = std::chrono::milliseconds(300);
    TestServer server{options};

    auto idle = server.connect();
    auto stalled = server.connect();
    // The blank line that ends the headers is left out, so this request never completes, while
    // `idle` sends nothing at all. The health request in between must not wait for either.
    stalled.write_raw("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(server.get("/api/health").result(), Status::ok);
    EXPECT_TRUE(idle.closed_by_server());
    EXPECT_TRUE(stalled.closed_by_server());
}

TEST(ServerTest, StopEndsIdleConnectionsAndReturns) {
    TestServer server;
    auto client = server.connect();
    EXPECT_EQ(client.request(Verb::get, "/api/health").result(), Status::ok);
    // The client still holds its connection open here, so stop can only succeed within two seconds
    // if the server ends that connection itself.
    EXPECT_TRUE(server.stop(std::chrono::seconds(2)));
    EXPECT_TRUE(client.closed_by_server());
}

} // namespace
} // namespace corvana::server::testing
