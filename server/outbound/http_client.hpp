// The one way the server calls out to other services (language models, webhooks, platforms):
// http and https with certificate and host name checks, one time-out for the whole exchange, a
// bounded answer, no redirects, and an address guard.
//
// The guard resolves the host, drops every address that is not public (loopback, private,
// link-local and cloud metadata, multicast ...) and connects only to the addresses that remain, so
// a name that resolves to an internal address is refused just like the address itself. Tests and
// on-premise models turn it off with allow_private_targets.
//
//     const HttpClient http{options};
//     Request request;
//     request.url = "https://api.example.com/v1/chat";
//     request.body = body;
//     const auto answer = http.send(request); // or throws OutboundError
#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvana::server::outbound {

struct Request {
    std::string method = "POST";
    std::string url; // http:// or https://
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct Response {
    unsigned status = 0;
    std::string content_type;
    std::string body;
};

struct ClientOptions {
    std::chrono::milliseconds timeout{15000}; // whole exchange: resolve, connect, TLS, write, read
    std::size_t max_answer_bytes = std::size_t{2} * 1024 * 1024;
    bool allow_private_targets = false; // tests and on-premise use only
};

class OutboundError : public std::runtime_error {
  public:
    enum class Kind {
        address,        // a malformed URL, or a host that does not resolve
        refused_target, // the host resolves only to addresses the guard refuses
        connect,        // no connection, or it broke off
        tls,            // the TLS handshake or the certificate check failed
        timeout,        // the exchange took longer than its time-out
        too_large,      // the answer is over its bound
        protocol,       // the answer is not HTTP as it should be
    };

    OutboundError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// Whether the guard lets a connection go to this address: false for loopback, private (10/8,
// 172.16/12, 192.168/16), shared (100.64/10), link-local (169.254/16, fe80::/10), unique local
// (fc00::/7), multicast, unspecified, broadcast and reserved addresses, and for IPv6 forms that
// embed such an IPv4 address.
bool is_public_address(const boost::asio::ip::address& address);

// The parts of an http(s) URL. A malformed one (another scheme, no host, user information, a bad
// port, blanks or control characters) throws OutboundError(address).
struct Url {
    bool tls = false;
    std::string host; // without the brackets of an IPv6 literal
    std::string port; // "80" or "443" when the URL names none
    std::string target = "/";
};
Url parse_url(std::string_view text);

class HttpClient {
  public:
    explicit HttpClient(ClientOptions options = {});

    // Blocking; call from worker threads, never the I/O thread. No redirects (a 3xx is returned as
    // it is). Throws OutboundError.
    Response send(const Request& request) const;
    // The same with this call's own time-out and answer bound.
    Response send(const Request& request, std::chrono::milliseconds timeout,
                  std::size_t max_answer_bytes) const;

    const ClientOptions& options() const { return options_; }

  private:
    struct Tls;

    ClientOptions options_;
    std::shared_ptr<Tls> tls_; // certificate store of the system, shared by every https call
};

} // namespace corvana::server::outbound
