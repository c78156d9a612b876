/*
 * Runs a small HTTP server on one background thread. The accept loop gives each connection a
 * Session, which reads a single request, passes it to the handler, records it and sends the reply
 * before shutting the connection down. The recorded requests are shared with the test's thread and
 * guarded by mutex_.
 */
#include "stand_in_server.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace corvana::server::testing {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;

// Asio and Beast keep references to these members while an operation runs, so the pending
// callbacks share ownership of the session.
struct StandInServer::Session {
    explicit Session(tcp::socket connected) : socket(std::move(connected)) {}

    tcp::socket socket;
    boost::beast::flat_buffer buffer;
    StandInRequest request;
    bhttp::response<bhttp::string_body> response;
};

// Port 0 lets the system pick a free one, which is then read back. accept() must come before the
// thread starts: run() returns at once when no work is pending.
StandInServer::StandInServer(Handler handler)
    : handler_(std::move(handler)),
      acceptor_(io_context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_context_.run(); });
}

StandInServer::~StandInServer() {
    io_context_.stop();
    thread_.join();
}

std::string StandInServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<StandInRequest> StandInServer::requests() const {
    const std::scoped_lock lock{mutex_};
    return requests_;
}

void StandInServer::accept() {
    acceptor_.async_accept([this](const error_code& error, tcp::socket socket) {
        if (error) {
            return;
        }
        ++connections_;
        serve(std::make_shared<Session>(std::move(socket)));
        accept();
    });
}

void StandInServer::serve(const std::shared_ptr<Session>& session) {
    bhttp::async_read(session->socket, session->buffer, session->request,
                      [this, session](const error_code& error, std::size_t) {
                          if (error) {
                              return;
                          }
                          // Called before the lock is taken, so a handler may itself call
                          // requests().
                          const auto reply = handler_(session->request);
                          const std::scoped_lock lock{mutex_};
                          // Recorded before the reply is written, so a test that has its answer
                          // will find the request here.
                          requests_.push_back(session->request);
                          if (reply.held) {
                              // This reference keeps the socket open after the callback returns.
                              held_.push_back(session);
                              return;
                          }
                          session->response.result(reply.status);
                          session->response.set(bhttp::field::content_type, reply.content_type);
                          session->response.body() = reply.body;
                          session->response.keep_alive(false);
                          // Sets Content-Length from the body, so it has to follow the body.
                          session->response.prepare_payload();
                          bhttp::async_write(
                              session->socket, session->response, [session](const error_code&, std::size_t) {
                                  error_code ignored;
                                  session->socket.shutdown(tcp::socket::shutdown_both, ignored);
                              });
                      });
}

} // namespace corvana::server::testing
