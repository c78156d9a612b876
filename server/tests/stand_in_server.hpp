// A stand-in for an outside HTTP service on 127.0.0.1, for tests of the server's outbound calls.
// Each request is handed to the test's handler, whose reply goes back; a reply that is `held` is never
// sent (the connection stays open until the stand-in stops), for time-outs.
//
//     StandInServer service{[](const StandInRequest& request) {
//         return StandInReply{200, "application/json", R"({"ok":true})"};
//     }};
//     client.send({.url = service.url("/v1/chat"), .body = "{}"});
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvana::server::testing {

using StandInRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct StandInReply {
    unsigned status = 200;
    std::string content_type = "application/json";
    std::string body;
    bool held = false; // answer nothing
};

class StandInServer {
  public:
    using Handler = std::function<StandInReply(const StandInRequest&)>;

    explicit StandInServer(Handler handler);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // "http://127.0.0.1:PORT" + path
    std::string url(std::string_view path = "/") const;
    std::uint16_t port() const { return port_; }

    std::size_t connections() const { return connections_; }
    // The requests received so far, in order.
    std::vector<StandInRequest> requests() const;

  private:
    struct Session;
    void accept();
    void serve(const std::shared_ptr<Session>& session);

    Handler handler_;
    boost::asio::io_context io_context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> connections_ = 0;
    mutable std::mutex mutex_;
    std::vector<StandInRequest> requests_;
    std::vector<std::shared_ptr<Session>> held_;
    std::thread thread_;
};

} // namespace corvana::server::testing
