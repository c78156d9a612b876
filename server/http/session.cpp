#include "http/session.hpp"

#include "http/client_address.hpp"
#include "http/connection.hpp"
#include "http/response.hpp"
#include "http/url.hpp"
#include "log.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::use_awaitable;
using boost::system::error_code;

using RequestParser = bhttp::request_parser<bhttp::string_body>;

// After an error answer, the unread rest of the request is drained for at most this long so that
// closing does not reset the connection before the client has read the answer.
constexpr std::chrono::milliseconds linger_timeout{2'000};
constexpr std::size_t linger_bytes = std::size_t{64} * 1024 * 1024;

bool is_parse_error(const error_code& ec) {
    return &ec.category() == &bhttp::make_error_code(bhttp::error::bad_method).category();
}

// The answer owed for a failed read, or nullopt when nothing can be said: the client is gone, or
// was too slow (a timed-out stream is already closed).
std::optional<Status> status_for_read_error(const error_code& ec) {
    if (!is_parse_error(ec) || ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) {
        return std::nullopt;
    }
    if (ec == bhttp::error::header_limit) {
        return Status::request_header_fields_too_large;
    }
    if (ec == bhttp::error::body_limit || ec == bhttp::error::buffer_overflow) {
        return Status::payload_too_large;
    }
    return Status::bad_request;
}

// Length of the request target, or of the request line while it is still incomplete.
std::size_t target_length(const RequestParser& parser, const beast::flat_buffer& buffer) {
    if (const auto target = parser.get().target(); !target.empty()) {
        return target.size();
    }
    const std::string_view received{static_cast<const char*>(buffer.data().data()), buffer.size()};
    const auto end = received.find('\n');
    return end == std::string_view::npos ? received.size() : end;
}

asio::awaitable<bool> write_response(Connection& connection, Response& response,
                                     std::chrono::milliseconds timeout) {
    error_code ec;
    connection.stream.expires_after(timeout);
    co_await bhttp::async_write(connection.stream, response, asio::redirect_error(use_awaitable, ec));
    co_return !ec;
}

// Answers a request that cannot be served and ends the connection.
asio::awaitable<void> reject(Connection& connection, Status status, unsigned version,
                             const SessionLimits& limits) {
    auto response = error_response(status);
    response.version(version);
    response.keep_alive(false);
    if (!co_await write_response(connection, response, limits.write_timeout)) {
        co_return;
    }
    error_code ec;
    connection.stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    connection.reading = true; // nothing more to answer: stopping the server may cut this short
    connection.stream.expires_after(linger_timeout);
    std::array<char, std::size_t{16} * 1024> scratch{};
    for (std::size_t drained = 0; !ec && drained < linger_bytes;) {
        drained += co_await connection.stream.async_read_some(asio::buffer(scratch),
                                                              asio::redirect_error(use_awaitable, ec));
    }
}

// A request read off the connection, or else the answer owed instead (none when the client is gone).
struct ReadOutcome {
    std::optional<Request> request;
    std::optional<Status> refusal;
};

asio::awaitable<ReadOutcome> read_request(Connection& connection, beast::flat_buffer& buffer,
                                          const ServerState& state) {
    const SessionLimits& limits = state.limits;
    auto& stream = connection.stream;
    RequestParser parser;
    parser.header_limit(limits.max_header_bytes);
    // The route's own limit is applied once the head names the route. Until then the largest there
    // is: Beast would otherwise refuse a Content-Length over its 1 MiB default while still reading
    // the head (and boost::none, meant to lift the limit, compares as lower than any length).
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());

    error_code ec;
    stream.expires_after(limits.header_timeout);
    co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) {
        auto status = status_for_read_error(ec);
        if (status == Status::request_header_fields_too_large &&
            target_length(parser, buffer) > limits.max_target) {
            status = Status::uri_too_long;
        }
        co_return ReadOutcome{std::nullopt, status};
    }

    const auto& head = parser.get();
    if (head.target().size() > limits.max_target) {
        co_return ReadOutcome{std::nullopt, Status::uri_too_long};
    }
    const auto body_limit = state.handler->body_limit(head.method(), head.target());
    if (parser.content_length().value_or(0) > body_limit) {
        co_return ReadOutcome{std::nullopt, Status::payload_too_large};
    }
    parser.body_limit(body_limit);

    if (!parser.is_done()) {
        if (beast::iequals(head[Field::expect], "100-continue")) {
            static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            stream.expires_after(limits.write_timeout);
            co_await asio::async_write(stream, asio::buffer(go_on.data(), go_on.size()),
                                       asio::redirect_error(use_awaitable, ec));
        }
        if (!ec) {
            stream.expires_after(limits.body_timeout);
            co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        }
        if (ec) {
            co_return ReadOutcome{std::nullopt, status_for_read_error(ec)};
        }
    }
    co_return ReadOutcome{parser.release(), std::nullopt};
}

} // namespace

asio::awaitable<void> run_session(std::shared_ptr<ServerState> state,
                                  std::shared_ptr<Connection> connection) {
    beast::flat_buffer buffer;
    unsigned version = 11; // of the last request, for answers to one that could not be parsed
    std::string peer_address;
    {
        error_code ec;
        const auto peer = connection->stream.socket().remote_endpoint(ec);
        if (!ec) {
            peer_address = plain_address(peer.address().to_string()).value_or("");
        }
    }

    while (!connection->stopping) {
        connection->reading = true;
        auto outcome = co_await read_request(*connection, buffer, *state);
        connection->reading = false;
        if (!outcome.request) {
            if (outcome.refusal) {
                co_await reject(*connection, *outcome.refusal, version, state->limits);
            }
            break;
        }

        const auto client_address =
            client_address_of(peer_address, (*outcome.request)["X-Forwarded-For"], state->trusted_proxies);

        if (beast::websocket::is_upgrade(*outcome.request)) {
            const auto path = split_target(outcome.request->target()).path;
            if (const auto* channel = state->handler->upgrade(path)) {
                // The channel owns the connection from here; it stays registered (through this
                // coroutine) so that stopping the server reaches it.
                Upgrade upgrade{boost::beast::tcp_stream(connection->stream.release_socket()),
                                std::move(*outcome.request), client_address, state->workers.get_executor(),
                                [connection](std::function<void()> stop) {
                                    if (connection->stopping) {
                                        stop();
                                    } else {
                                        connection->on_stop = std::move(stop);
                                    }
                                }};
                // The awaitable is made in a statement of its own: GCC 12 mishandles temporaries with
                // destructors that live across a co_await (they can be destroyed twice).
                auto serving = (*channel)(std::move(upgrade));
                co_await std::move(serving);
                co_return;
            }
        }

        const Request& request = *outcome.request;
        version = request.version();
        // The handler may block (database, decompression): run it on a worker, not on the I/O thread.
        auto response = co_await asio::co_spawn(
            state->workers.get_executor(),
            [&state, &request, &client_address]() -> asio::awaitable<Response> {
                co_return state->handler->handle(request, client_address);
            },
            use_awaitable);

        const bool keep_alive = request.keep_alive() && !connection->stopping;
        response.version(version);
        response.keep_alive(keep_alive);
        if (!co_await write_response(*connection, response, state->limits.write_timeout) || !keep_alive) {
            break;
        }
    }

    error_code ignored;
    connection->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    connection->stream.close();
}

} // namespace corvana::server::http
