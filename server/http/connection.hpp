// State shared by the session coroutines and the server that may stop them.
#pragma once

#include "http/request_handler.hpp"
#include "http/session.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvana::server::http {

class ConnectionRegistry;

struct Connection {
    Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ConnectionRegistry> registry);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;

    // The connection's strand: the stream's executor, kept apart because an upgraded connection's
    // stream moves to its channel.
    boost::asio::any_io_executor executor;
    boost::beast::tcp_stream stream;
    // Touched only on the strand.
    bool reading = false;          // waiting for a request, so it may be cut off when stopping
    bool stopping = false;         // answer what is in progress, then close
    std::function<void()> on_stop; // how an upgraded connection ends when the server stops

  private:
    std::shared_ptr<ConnectionRegistry> registry_;
};

// The open connections, so that stopping the server can reach them.
class ConnectionRegistry {
  public:
    void add(const std::shared_ptr<Connection>& connection);
    void remove(const Connection* connection);
    std::vector<std::shared_ptr<Connection>> snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<const Connection*, std::weak_ptr<Connection>> connections_;
};

struct ServerState {
    ServerState(std::shared_ptr<const RequestHandler> request_handler, SessionLimits session_limits,
                std::vector<std::string> proxies, unsigned worker_threads)
        : handler(std::move(request_handler)), limits(session_limits), trusted_proxies(std::move(proxies)),
          workers(worker_threads) {}

    std::shared_ptr<const RequestHandler> handler;
    SessionLimits limits;
    std::vector<std::string> trusted_proxies;
    boost::asio::thread_pool workers;
    std::shared_ptr<ConnectionRegistry> connections = std::make_shared<ConnectionRegistry>();
};

} // namespace corvana::server::http
