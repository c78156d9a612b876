// The listening HTTP server: one acceptor, one coroutine per connection, handlers on a worker pool.
//
// Connections live on strands of an io_context that only does I/O; every request is handed to a
// separate pool of worker threads, so a slow handler (a database write, decompressing an asset)
// never holds up the other connections.
#pragma once

#include "http/request_handler.hpp"
#include "http/session.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <string>
#include <vector>

namespace corvana::server::http {

struct ServerOptions {
    // Any free loopback port unless the caller says; the program's default address is its settings'.
    boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::make_address("127.0.0.1"), 0};
    unsigned io_threads = 1;
    unsigned worker_threads = 4;
    SessionLimits limits;
    // Reverse proxies whose X-Forwarded-For names the client (plain IP addresses; see client_address.hpp).
    std::vector<std::string> trusted_proxies;
};

struct ServerState;

class Server {
  public:
    Server(const ServerOptions& options, std::shared_ptr<const RequestHandler> handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    Server(Server&&) = delete;
    Server& operator=(Server&&) = delete;

    // Binds and starts accepting; returns the bound endpoint (the real port when 0 was asked).
    // Throws boost::system::system_error when the address cannot be bound.
    boost::asio::ip::tcp::endpoint start();

    // Serves on the calling thread (plus io_threads - 1 more) until stop() has taken effect and every
    // connection has ended.
    void run();

    // Stops accepting, lets requests in progress finish and closes idle connections. Thread-safe.
    void stop();

    boost::asio::io_context& io_context() { return io_context_; }

  private:
    ServerOptions options_;
    boost::asio::io_context io_context_;
    std::shared_ptr<ServerState> state_;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    bool stopping_ = false; // on strand_
};

} // namespace corvana::server::http
