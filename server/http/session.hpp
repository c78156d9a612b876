// One HTTP connection: read a request, answer it, repeat while the client keeps the connection alive.
#pragma once

#include "http/asio_compat.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvana::server::http {

struct SessionLimits {
    std::chrono::milliseconds header_timeout{30'000}; // idle keep-alive and a slow request head
    std::chrono::milliseconds body_timeout{60'000};
    std::chrono::milliseconds write_timeout{60'000};
    std::size_t max_target = std::size_t{8} * 1024; // longer request targets get 414
    std::uint32_t max_header_bytes = 16 * 1024;     // request line and fields; more gets 431 (or 414)
};

struct ServerState;
struct Connection;

// Serves one accepted connection until it closes, fails or the server stops. Malformed or oversized
// requests are answered with a 4xx status, then the connection is closed.
boost::asio::awaitable<void> run_session(std::shared_ptr<ServerState> state,
                                         std::shared_ptr<Connection> connection);

} // namespace corvana::server::http
