// Connections that leave HTTP: a WebSocket handshake for a path that a channel serves is handed to
// that channel together with the connection, which it then owns.
//
//     UpgradeRoutes upgrades;
//     upgrades.add("/api/ws/chat/", [&channel](Upgrade upgrade) { return channel.serve(std::move(upgrade));
//     });
//
// A handler is a coroutine on the connection's strand. Blocking work (the database) goes to
// `workers`; `on_stop` registers what ends the connection when the server stops.
#pragma once

#include "http/asio_compat.hpp"
#include "http/message.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvana::server::http {

struct Upgrade {
    boost::beast::tcp_stream stream;
    Request request; // the handshake request
    std::string client_address;
    boost::asio::any_io_executor workers;
    // Called on the connection's strand; the function given runs there too when the server stops.
    std::function<void(std::function<void()>)> on_stop;
};

using UpgradeHandler = std::function<boost::asio::awaitable<void>(Upgrade)>;

class UpgradeRoutes {
  public:
    // Serves handshakes for `prefix` followed by one non-empty segment ("/api/ws/chat/" + id).
    UpgradeRoutes& add(std::string prefix, UpgradeHandler handler);

    // The handler for a request path, or nullptr.
    const UpgradeHandler* find(std::string_view path) const;

  private:
    std::vector<std::pair<std::string, UpgradeHandler>> routes_;
};

// The segment after a route's prefix ("/api/ws/chat/abc" -> "abc").
std::string_view upgrade_segment(std::string_view path, std::string_view prefix);

} // namespace corvana::server::http
