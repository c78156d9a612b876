/*
 * Accepts TCP connections and starts a session coroutine for each. Call start() before run(): it
 * binds the socket and queues the accept loop, which advances only once run() drives the
 * io_context. From then on the acceptor and stopping_ belong to strand_, while each connection has
 * a strand of its own, so stop() hops first to strand_ and then to each connection's executor.
 */
#include "http/server.hpp"

#include "http/connection.hpp"
#include "log.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>
#include <vector>

namespace corvana::server::http {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

auto log_failure(std::string_view where) {
    return [where](const std::exception_ptr& error) { log::exception(where, error); };
}

asio::awaitable<void> accept_loop(asio::io_context& io_context, tcp::acceptor& acceptor,
                                  std::shared_ptr<ServerState> state) {
    while (acceptor.is_open()) {
        error_code ec;
        // A fresh strand per socket keeps one connection's handlers from overlapping when several
        // threads run the io_context.
        auto socket = co_await acceptor.async_accept(asio::make_strand(io_context),
                                                     asio::redirect_error(asio::use_awaitable, ec));
        // stop() may close the acceptor after an accept has succeeded but before this coroutine
        // resumes. Leaving here drops that socket, which the snapshot taken by stop() could not
        // contain.
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) {
            break;
        }
        if (ec) {
            // Out of descriptors or a similar passing condition: do not spin, try again shortly.
            log::error("accept: " + ec.message());
            asio::steady_timer pause{acceptor.get_executor(), std::chrono::milliseconds(100)};
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        const auto executor = socket.get_executor();
        auto connection = std::make_shared<Connection>(std::move(socket), state->connections);
        state->connections->add(connection);
        asio::co_spawn(executor, run_session(state, std::move(connection)), log_failure("session"));
    }
}

} // namespace

Server::Server(const ServerOptions& options, std::shared_ptr<const RequestHandler> handler)
    : options_(options), io_context_(static_cast<int>(std::max(options.io_threads, 1U))),
      state_(std::make_shared<ServerState>(std::move(handler), options.limits, options.trusted_proxies,
                                           std::max(options.worker_threads, 1U))),
      strand_(asio::make_strand(io_context_)), acceptor_(strand_) {}

Server::~Server() {
    state_->workers.join();
}

tcp::endpoint Server::start() {
    acceptor_.open(options_.endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(options_.endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(strand_, accept_loop(io_context_, acceptor_, state_), log_failure("listener"));
    return acceptor_.local_endpoint();
}

void Server::run() {
    const auto serve = [this] {
        for (;;) {
            try {
                // An exception escaping a handler leaves run() early. Calling it again takes up
                // the remaining work, so one failure does not cost a thread.
                io_context_.run();
                return;
            } catch (...) {
                log::exception("io", std::current_exception());
            }
        }
    };
    std::vector<std::thread> extra;
    // The calling thread counts as one: io_threads 4 starts three extra, 0 or 1 none.
    for (unsigned i = 1; i < options_.io_threads; ++i) {
        extra.emplace_back(serve);
    }
    serve();
    for (auto& thread : extra) {
        thread.join();
    }
}

void Server::stop() {
    asio::post(strand_, [this] {
        if (stopping_) {
            return;
        }
        stopping_ = true;
        error_code ignored;
        acceptor_.close(ignored);
        for (auto& connection : state_->connections->snapshot()) {
            asio::post(connection->executor, [connection] {
                // Set before the checks below: a session inside a handler is not reading, so it
                // may still write its answer, then sees the flag and ends. An upgrade that
                // registers on_stop later sees it too and stops at once.
                connection->stopping = true;
                if (connection->reading) {
                    connection->stream.cancel();
                }
                if (connection->on_stop) {
                    connection->on_stop();
                }
            });
        }
    });
}

} // namespace corvana::server::http
