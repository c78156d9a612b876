/*
 * Sends one HTTP or HTTPS request per call and returns the answer, with bounds on time, answer
 * size and target address. The URL is parsed and the message built before any network use; then
 * the host is resolved, its addresses are filtered, and the connection goes to those that passed.
 * For https a TLS handshake follows, and the exchange is the same code over either stream. The
 * steps run in turn on an io_context local to the call, each waited for through one Deadline, and
 * failures leave as OutboundError with a kind that tells the stage or cause.
 */
#include "outbound/http_client.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

namespace corvana::server::outbound {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;
using Kind = OutboundError::Kind;

// Shared by the calls of a client, so the trusted roots are set up once. verify_peer makes the
// handshake fail on a certificate that does not chain to one of them; whether it belongs to the
// host is checked separately, in send.
struct HttpClient::Tls {
    asio::ssl::context context{asio::ssl::context::tls_client};

    Tls() {
        context.set_default_verify_paths();
        context.set_verify_mode(asio::ssl::verify_peer);
    }
};

namespace {

bool in_v4_block(std::uint32_t address, std::uint32_t block, int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == block;
}

bool is_public_v4(const asio::ip::address_v4& address) {
    struct Block {
        std::uint32_t start;
        int prefix;
    };
    static constexpr std::array<Block, 9> refused{{
        {0x00000000, 8},  // "this network", including the unspecified address
        {0x0A000000, 8},  // private
        {0x64400000, 10}, // shared address space (carrier-grade NAT)
        {0x7F000000, 8},  // loopback
        {0xA9FE0000, 16}, // link-local, where clouds answer metadata requests
        {0xAC100000, 12}, // private
        {0xC0A80000, 16}, // private
        {0xE0000000, 4},  // multicast
        {0xF0000000, 4},  // reserved, including the broadcast address
    }};
    const auto bits = address.to_uint();
    return std::ranges::none_of(
        refused, [bits](const Block& block) { return in_v4_block(bits, block.start, block.prefix); });
}

// The IPv4 address that an IPv6 address carries in its last four bytes, when it is of a form that
// reaches that IPv4 host: mapped (::ffff:a.b.c.d), compatible (::a.b.c.d) or NAT64 (64:ff9b::a.b.c.d).
std::optional<asio::ip::address_v4> embedded_v4(const asio::ip::address_v6::bytes_type& bytes) {
    const auto zeros = [&bytes](std::size_t from, std::size_t to) {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           bytes.begin() + static_cast<std::ptrdiff_t>(to), [](auto b) { return b == 0; });
    };
    const bool mapped = zeros(0, 10) && bytes[10] == 0xff && bytes[11] == 0xff;
    const bool compatible = zeros(0, 12);
    const bool nat64 =
        bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b && zeros(4, 12);
    if (!mapped && !compatible && !nat64) {
        return std::nullopt;
    }
    return asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]});
}

bool is_public_v6(const asio::ip::address_v6& address) {
    const auto bytes = address.to_bytes();
    if (const auto v4 = embedded_v4(bytes)) {
        return is_public_v4(*v4);
    }
    const bool unique_local = (bytes[0] & 0xfe) == 0xfc;                           // fc00::/7
    // One bit covers both ranges: the second byte runs from 0x80 to 0xBF for link-local and from
    // 0xC0 to 0xFF for site-local.
    const bool link_or_site_local = bytes[0] == 0xfe && (bytes[1] & 0x80) == 0x80; // fe80::/10, fec0::/10
    const bool multicast = bytes[0] == 0xff;                                       // ff00::/8
    return !unique_local && !link_or_site_local && !multicast;
}

[[noreturn]] void fail(Kind kind, const std::string& message) {
    throw OutboundError(kind, message);
}

bool is_host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// Bytes above 0x7F pass and are sent as they are.
bool is_target_char(char c) {
    return static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
}

std::string lowercase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// One deadline for a whole exchange, whose steps run one after the other on the call's own
// io_context. At the deadline `on_timeout` cancels what is in flight; its handler then completes
// with an error and await() reports the time-out.
class Deadline {
  public:
    // The timer's handler keeps this, so a Deadline has to stay where it was built.
    Deadline(asio::io_context& io_context, std::chrono::milliseconds timeout,
             std::function<void()> on_timeout)
        : io_context_(io_context), timer_(io_context), on_timeout_(std::move(on_timeout)) {
        timer_.expires_after(timeout);
        timer_.async_wait([this](const error_code& error) {
            // An error means that the wait was cancelled, not that the time is up.
            if (!error) {
                expired_ = true;
                on_timeout_();
            }
        });
    }

    // Starts one operation (given a completion handler that takes its error) and waits for it; throws
    // OutboundError(timeout) when the deadline cut it off.
    template <class Start> error_code await(Start&& start) {
        std::optional<error_code> result;
        std::forward<Start>(start)([&result](const error_code& error, auto&&...) { result = error; });
        // Goes on after the deadline too, until the cancelled operation has reported: its handler
        // writes to the local result, and the operation may still use the caller's buffers.
        while (!result) {
            io_context_.run_one();
        }
        // Looked at before the result, which after a cancellation would only say that the
        // operation was aborted.
        if (expired_) {
            fail(Kind::timeout, "no complete answer within the time-out");
        }
        return *result;
    }

  private:
    asio::io_context& io_context_;
    asio::steady_timer timer_;
    std::function<void()> on_timeout_;
    bool expired_ = false;
};

Kind read_failure(const error_code& error) {
    // Has to precede the category test, since these errors belong to the same category and would
    // otherwise count as protocol errors.
    if (error == bhttp::error::body_limit || error == bhttp::error::buffer_overflow ||
        error == bhttp::error::header_limit) {
        return Kind::too_large;
    }
    if (error.category() == bhttp::make_error_code(bhttp::error::body_limit).category() ||
        error == bhttp::error::end_of_stream) {
        return Kind::protocol;
    }
    // A connection closed without the TLS closing message is reported in a category of its own, so
    // it is named beside the general one.
    if (error.category() == asio::error::get_ssl_category() || error == asio::ssl::error::stream_truncated) {
        return Kind::tls;
    }
    // What is left comes from the socket, such as a connection reset.
    return Kind::connect;
}

bhttp::request<bhttp::string_body> http_request(const Request& request, const Url& url) {
    const auto verb = bhttp::string_to_verb(request.method);
    if (verb == bhttp::verb::unknown) {
        fail(Kind::protocol, "unknown request method " + request.method);
    }
    bhttp::request<bhttp::string_body> message{verb, url.target, 11};
    const bool default_port = url.port == (url.tls ? "443" : "80");
    // parse_url strips the brackets and lets no colon into a host name, so a colon here means an
    // IPv6 address, which needs its brackets back. https on port 8443 gives example.com:8443, http
    // to ::1 on port 80 gives [::1].
    const bool v6 = url.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + url.host + "]" : url.host;
    if (!default_port) {
        host += ":" + url.port;
    }
    message.set(bhttp::field::host, host);
    message.set(bhttp::field::user_agent, "corvana-server");
    for (const auto& [name, value] : request.headers) {
        // A line break would end the header and start another one of the text's choosing.
        if (name.empty() ||
            std::ranges::any_of(name + value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
            fail(Kind::protocol, "a header with a line break or without a name: " + name);
        }
        // set replaces a field of the same name: the caller's headers override the Host and
        // User-Agent above, and of two with one name the last is sent.
        message.set(name, value);
    }
    message.body() = request.body;
    // Works out Content-Length from the body, so it has to come after the body is in place.
    message.prepare_payload();
    return message;
}

// The exchange over a connected stream (plain TCP or TLS).
template <class Stream>
Response exchange(Deadline& deadline, Stream& stream, const bhttp::request<bhttp::string_body>& message,
                  std::size_t max_answer_bytes) {
    if (const auto error =
            deadline.await([&](auto handler) { bhttp::async_write(stream, message, handler); })) {
        fail(Kind::connect, "sending the request failed: " + error.message());
    }
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // Boost 1.74's parser does not hold to its body_limit (an answer over it came through whole), so
    // the bound is checked here: on the announced length, then on what has arrived after each read.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // Wraps each read step, so that no step goes without the error and size checks.
    const auto read = [&](auto start) {
        if (const auto error = deadline.await(start)) {
            fail(read_failure(error), "reading the answer failed: " + error.message());
        }
        const auto announced = parser.content_length();
        // With a limit of 1000, an answer announcing 5000 fails once its header is read. A chunked
        // one announces nothing and fails at the read that takes its body past 1000, so memory
        // exceeds the limit by no more than that read brought.
        if ((announced && *announced > max_answer_bytes) || parser.get().body().size() > max_answer_bytes) {
            fail(Kind::too_large, "the answer is over " + std::to_string(max_answer_bytes) + " bytes");
        }
    };
    // The header is read by itself so that an oversized length is refused before the loop waits
    // for the body.
    read([&](auto handler) { bhttp::async_read_header(stream, buffer, parser, handler); });
    while (!parser.is_done()) {
        read([&](auto handler) { bhttp::async_read_some(stream, buffer, parser, handler); });
    }
    auto answer = parser.release();
    // The status is passed on as received: a 404 is an answer, not an error, and a redirect is not
    // followed. A missing Content-Type gives an empty string.
    return {answer.result_int(), std::string(answer[bhttp::field::content_type]), std::move(answer.body())};
}

} // namespace

bool is_public_address(const asio::ip::address& address) {
    return address.is_v4() ? is_public_v4(address.to_v4()) : is_public_v6(address.to_v6());
}

Url parse_url(std::string_view text) {
    const auto malformed = [text](std::string_view why) {
        fail(Kind::address, "malformed URL (" + std::string(why) + "): " + std::string(text));
    };
    Url url;
    const auto scheme_end = text.find("://");
    // Without "://" the position is npos and this takes the whole text; the test below refuses
    // that before scheme_end + 3 is computed.
    const auto scheme = lowercase(text.substr(0, scheme_end));
    if (scheme_end == std::string_view::npos || (scheme != "http" && scheme != "https")) {
        malformed("not http or https");
    }
    url.tls = scheme == "https";
    auto rest = text.substr(scheme_end + 3);
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    rest.remove_prefix(authority.size());

    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            malformed("unclosed IPv6 address");
        }
        host = authority.substr(1, close - 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            malformed("text after the IPv6 address");
        }
        port = after.empty() ? after : after.substr(1);
        error_code error;
        asio::ip::make_address_v6(std::string(host), error);
        if (error) {
            malformed("bad IPv6 address");
        }
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
        // Refuses user information too: a name before an @ fails here, and with a password after a
        // colon the rest fails as a bad port.
        if (!std::ranges::all_of(host, is_host_char)) {
            malformed("bad host name");
        }
    }
    if (host.empty()) {
        malformed("no host");
    }
    url.host = lowercase(host);

    // Covers both no colon and a colon with nothing after it.
    if (port.empty()) {
        url.port = url.tls ? "443" : "80";
    } else {
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // from_chars takes no sign or blank for an unsigned number, and the test of end refuses
        // trailing text such as "80x".
        if (error != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535) {
            malformed("bad port");
        }
        // Written anew from the number, so "0443" becomes "443" and http_request recognises it as
        // the default port.
        url.port = std::to_string(number);
    }

    rest = rest.substr(0, rest.find('#'));
    // A blank or line break in the target would break up the request line.
    if (!std::ranges::all_of(rest, is_target_char)) {
        malformed("blank or control character");
    }
    if (!rest.empty()) {
        // A query straight after the host gets its slash: "?q=1" becomes "/?q=1".
        url.target = rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
    }
    return url;
}

HttpClient::HttpClient(ClientOptions options) : options_(options), tls_(std::make_shared<Tls>()) {}

Response HttpClient::send(const Request& request) const {
    return send(request, options_.timeout, options_.max_answer_bytes);
}

// Throws OutboundError on failure. Concurrent calls share only the options and the TLS context;
// the io_context, resolver and stream belong to one call, and the connection ends with it.
Response HttpClient::send(const Request& request, std::chrono::milliseconds timeout,
                          std::size_t max_answer_bytes) const {
    const auto url = parse_url(request.url);
    const auto message = http_request(request, url);

    asio::io_context io_context;
    tcp::resolver resolver{io_context};
    beast::ssl_stream<beast::tcp_stream> stream{io_context, tls_->context};
    // Declared after the resolver and the stream, which its callback uses, so it is destroyed
    // before them. The callback acts on both because it does not know which step is running.
    Deadline deadline{io_context, timeout, [&] {
                          resolver.cancel();
                          beast::get_lowest_layer(stream).close();
                      }};

    tcp::resolver::results_type resolved;
    if (const auto error = deadline.await([&](auto handler) {
            resolver.async_resolve(url.host, url.port,
                                   [&resolved, handler](const error_code& e, auto results) {
                                       // Stored before the handler is called, since that ends the
                                       // wait and the handler itself keeps only the error.
                                       resolved = std::move(results);
                                       handler(e);
                                   });
        })) {
        fail(Kind::address, "cannot resolve " + url.host + ": " + error.message());
    }
    // The connection is made to these endpoints and the name is not resolved again: a second
    // lookup could return an address that was never checked. A name with one public and one
    // private address goes on with the public one and is refused only when none is left.
    std::vector<tcp::endpoint> vetted;
    for (const auto& entry : resolved) {
        if (options_.allow_private_targets || is_public_address(entry.endpoint().address())) {
            vetted.push_back(entry.endpoint());
        }
    }
    if (vetted.empty()) {
        fail(Kind::refused_target, url.host + " is not a public address");
    }
    if (const auto error = deadline.await([&](auto handler) {
            // Tries the endpoints in turn until one accepts, all within the same deadline. It
            // works on the raw socket, so tcp_stream's own time-outs play no part.
            asio::async_connect(beast::get_lowest_layer(stream).socket(), vetted, handler);
        })) {
        fail(Kind::connect, "cannot connect to " + url.host + ": " + error.message());
    }

    if (!url.tls) {
        return exchange(deadline, beast::get_lowest_layer(stream), message, max_answer_bytes);
    }
    // Server Name Indication names hosts, never addresses.
    error_code not_an_address;
    asio::ip::make_address(url.host, not_an_address);
    // A URL with a bare address skips this, and the handshake goes ahead without a name.
    if (not_an_address && SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()) != 1) {
        fail(Kind::tls, "cannot name the host for TLS");
    }
    // Has to be set before the handshake, during which it runs. It compares the certificate with
    // the host from the URL; without it, a valid certificate for any other host would be accepted.
    stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
    if (const auto error = deadline.await(
            [&](auto handler) { stream.async_handshake(asio::ssl::stream_base::client, handler); })) {
        fail(Kind::tls, "TLS with " + url.host + " failed: " + error.message());
    }
    return exchange(deadline, stream, message, max_answer_bytes);
}

} // namespace corvana::server::outbound
