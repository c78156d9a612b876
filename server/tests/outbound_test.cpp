// The outbound client against a stand-in service on 127.0.0.1: a whole exchange, the time-out, the
// answer's bound, the address guard (as a table and on a real connection attempt) and malformed URLs.
#include "outbound/http_client.hpp"
#include "stand_in_server.hpp"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <optional>
#include <thread>

namespace corvana::server::outbound {
namespace {

using testing::StandInReply;
using testing::StandInRequest;
using testing::StandInServer;
using namespace std::chrono_literals;

StandInReply held() {
    StandInReply reply;
    reply.held = true;
    return reply;
}

ClientOptions options(std::chrono::milliseconds timeout, bool allow_private_targets = true,
                      std::size_t max_answer_bytes = ClientOptions{}.max_answer_bytes) {
    ClientOptions options;
    options.timeout = timeout;
    options.allow_private_targets = allow_private_targets;
    options.max_answer_bytes = max_answer_bytes;
    return options;
}

// Its 5 seconds are also what the per-call 200 ms must override in the time-out test.
const ClientOptions to_loopback = options(5s);

Request to(std::string url, std::string method = "POST") {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    return request;
}

// A TLS service on 127.0.0.1 whose certificate, made afresh and signed by itself, no system store
// trusts. It accepts one connection and offers the handshake.
class UntrustedTlsService {
  public:
    // The accept is queued before the thread starts, because run() returns at once when it has no
    // work. The certificate must be in context_ before stream_ is created, since a TLS stream
    // takes its certificate from the context at that moment.
    UntrustedTlsService() {
        use_self_signed_certificate(context_.native_handle());
        acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
            if (error) {
                return;
            }
            // Counted before the handshake, so a client that rejects the certificate still counts
            // as connected.
            ++connections_;
            // Kept in a member because the handshake goes on after this handler has returned.
            stream_.emplace(std::move(socket), context_);
            // The outcome is ignored, as a client that refuses the certificate makes the handshake
            // fail. Nothing is queued afterwards, so run() then ends by itself.
            stream_->async_handshake(boost::asio::ssl::stream_base::server,
                                     [](const boost::system::error_code&) {});
        });
        thread_ = std::thread([this] { io_context_.run(); });
    }
    ~UntrustedTlsService() {
        // Must come before join(): if no client connected, the pending accept would keep run()
        // going and join() would wait forever.
        io_context_.stop();
        thread_.join();
    }
    // The accept handler and the thread capture this, so a copied or moved object would leave them
    // pointing at the old one.
    UntrustedTlsService(const UntrustedTlsService&) = delete;
    UntrustedTlsService& operator=(const UntrustedTlsService&) = delete;

    // The acceptor binds to port 0, which lets the system pick a free port, so the real number has
    // to be read back from it.
    std::string url() const {
        return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }
    int connections() const { return connections_; }

  private:
    using tcp = boost::asio::ip::tcp;

    static void use_self_signed_certificate(SSL_CTX* context) {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        // The first -1 makes OpenSSL measure the string itself, and the second appends the entry
        // at the end of the name.
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, which together with signing by its own key makes
        // the certificate self-signed.
        X509_set_issuer_name(certificate, name);
        // Comes after all fields are set, because the signature covers them and a later change
        // would make it invalid.
        X509_sign(certificate, key, EVP_sha256());
        SSL_CTX_use_certificate(context, certificate);
        SSL_CTX_use_PrivateKey(context, key);
        // The context took its own references in the two calls above, so only the local ones are
        // released here.
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    // Declared before the acceptor and the stream because both use it until they are destroyed.
    // The destructor joins the thread in its body, before any member goes away.
    boost::asio::io_context io_context_;
    boost::asio::ssl::context context_{boost::asio::ssl::context::tls_server};
    tcp::acceptor acceptor_{io_context_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
    std::optional<boost::asio::ssl::stream<tcp::socket>> stream_;
    // Atomic because the service's thread increments it while the test's thread reads it.
    std::atomic<int> connections_ = 0;
    std::thread thread_;
};

// Gives the kind of the OutboundError that send throws. If send succeeds, the test is marked as
// failed here and protocol is returned just to have a value, so even a caller that expects
// protocol fails. Other exceptions pass through.
OutboundError::Kind failure_of(const HttpClient& client, const Request& request) {
    try {
        client.send(request);
    } catch (const OutboundError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "sent to " << request.url;
    return OutboundError::Kind::protocol;
}

TEST(OutboundTest, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
    StandInServer service{[](const StandInRequest& request) {
        return StandInReply{201, "application/json; charset=utf-8", "echo:" + request.body()};
    }};
    const HttpClient client{to_loopback};
    // The fragment is there to be dropped: the service must see /v1/items?id=7 as the target.
    auto request = to(service.url("/v1/items?id=7#ignored"), "PUT");
    request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "text/plain"}};
    // Two characters but six bytes in UTF-8, so a length counted in characters would cut the body
    // short.
    request.body = "你好";
    const auto answer = client.send(request);
    EXPECT_EQ(answer.status, 201U);
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(answer.body, "echo:你好");

    const auto received = service.requests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].method_string(), "PUT");
    EXPECT_EQ(received[0].target(), "/v1/items?id=7");
    EXPECT_EQ(received[0]["Authorization"], "Bearer k");
    EXPECT_EQ(received[0]["Content-Type"], "text/plain");
    // HTTP wants the port in Host when it is not the scheme's default.
    EXPECT_EQ(received[0]["Host"], "127.0.0.1:" + std::to_string(service.port()));
    EXPECT_EQ(received[0].body(), "你好");
}

TEST(OutboundTest, ARedirectIsReturnedNotFollowed) {
    StandInServer service{[](const StandInRequest&) { return StandInReply{302, "text/plain", "moved"}; }};
    const auto answer = HttpClient{to_loopback}.send(to(service.url("/old"), "GET"));
    // A 302 reaches the caller as an ordinary answer, without an exception.
    EXPECT_EQ(answer.status, 302U);
    EXPECT_EQ(service.requests().size(), 1U);
}

TEST(OutboundTest, AServiceThatNeverAnswersTimesOut) {
    StandInServer service{[](const StandInRequest&) { return held(); }};
    const HttpClient client{options(300ms)};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_of(client, to(service.url("/slow"))), OutboundError::Kind::timeout);
    // Well before the stand-in would let go (it holds the connection until it stops).
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    // The per-call time-out overrides the client's.
    const HttpClient patient{to_loopback};
    try {
        // failure_of cannot be used here, since it calls send without a time-out or bound of its
        // own.
        patient.send(to(service.url("/slow")), 200ms, 1024);
        ADD_FAILURE() << "answered";
    } catch (const OutboundError& error) {
        EXPECT_EQ(error.kind(), OutboundError::Kind::timeout);
    }
}

TEST(OutboundTest, AnAnswerOverTheBoundIsRefused) {
    StandInServer service{[](const StandInRequest&) {
        return StandInReply{200, "text/plain", std::string(4096, 'x')};
    }};
    // The bound is inclusive and covers the body alone: 4096 bytes pass at 4096 even though the
    // reply has headers as well, and fail at 4095.
    const struct {
        std::size_t bound;
        bool fits;
    } cases[] = {{4096, true}, {4095, false}, {16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        const HttpClient client{options(5s, true, c.bound)};
        if (c.fits) {
            EXPECT_EQ(client.send(to(service.url())).body.size(), 4096U);
        } else {
            EXPECT_EQ(failure_of(client, to(service.url())), OutboundError::Kind::too_large);
        }
    }
}

TEST(OutboundTest, TheGuardRefusesInternalTargetsBeforeConnecting) {
    // A live listener, so an unguarded client could reach it and the zero connections at the end
    // carry weight.
    StandInServer service{[](const StandInRequest&) { return StandInReply{200, "text/plain", "secret"}; }};
    const HttpClient guarded{options(5s, false)};
    const auto port = std::to_string(service.port());
    for (const auto& url :
         {service.url("/"), "http://localhost:" + port + "/", "http://[::ffff:127.0.0.1]:" + port + "/",
          "http://0.0.0.0:" + port + "/", "https://127.0.0.1:" + port + "/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(failure_of(guarded, to(url)), OutboundError::Kind::refused_target);
    }
    EXPECT_EQ(service.connections(), 0U) << "no connection was made";
}

TEST(OutboundTest, OnlyPublicAddressesPassTheGuard) {
    const struct {
        const char* address;
        bool is_public;
    } cases[] = {
        {"8.8.8.8", true},
        {"1.1.1.1", true},
        {"100.63.255.255", true},
        {"100.128.0.0", true},
        {"172.15.255.255", true},
        {"172.32.0.0", true},
        {"192.169.0.1", true},
        {"223.255.255.255", true},
        {"2001:4860:4860::8888", true},
        {"2400:3200::1", true},
        {"::ffff:8.8.8.8", true},
        {"fbff::1", true},
        {"0.0.0.0", false},
        {"0.1.2.3", false},
        {"10.0.0.1", false},
        {"10.255.255.255", false},
        {"100.64.0.1", false},
        {"100.127.255.254", false},
        {"127.0.0.1", false},
        {"127.10.20.30", false},
        {"169.254.169.254", false},
        {"169.254.0.1", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.168.1.1", false},
        {"224.0.0.1", false},
        {"239.255.255.250", false},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        {"::", false},
        {"::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"fe80::1", false},
        {"febf::1", false},
        {"fec0::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:169.254.169.254", false},
        {"::ffff:10.1.2.3", false},
        {"::127.0.0.1", false},
        {"64:ff9b::a9fe:a9fe", false},
        {"64:ff9b::808:808", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_public_address(boost::asio::ip::make_address(c.address)), c.is_public) << c.address;
    }
}

TEST(OutboundTest, MalformedUrlsAreRefused) {
    // Private targets are allowed, so the failures below come from the URL's form and not from the
    // guard.
    const HttpClient client{to_loopback};
    // Ports run from 1 to 65535, so 0 and 65536 both fail, and 8o fails for its letter. A user
    // part, an unclosed bracket, a second port, and blanks or line breaks are refused too.
    for (const auto* url :
         {"", "127.0.0.1:80/", "ftp://example.com/", "http://", "http:///path", "http://user@127.0.0.1/",
          "http://127.0.0.1:0/", "http://127.0.0.1:65536/", "http://127.0.0.1:8o/", "http://[::1/",
          "http://[nonsense]/", "http://exa mple.com/", "http://example.com/a b",
          "http://example.com/\r\nX-Injected: 1", "http://a:1:2/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(failure_of(client, to(url)), OutboundError::Kind::address);
    }
}

TEST(OutboundTest, HeadersThatWouldSplitTheRequestAreRefused) {
    StandInServer service{[](const StandInRequest&) { return StandInReply{200, "text/plain", "ok", false}; }};
    const HttpClient client{to_loopback};
    // A line break is refused in the name as well as in the value, and a bare \n counts like \r\n.
    // The explicit length 3 keeps the NUL inside the last value; without it the string would end
    // after the a.
    const std::pair<std::string, std::string> headers[] = {
        {"Authorization", "Bearer sk\r\nX-Injected: 1"},
        {"Authorization", "Bearer sk\nX-Injected: 1"},
        {"X-Name\r\nX-Injected", "1"},
        {"", "no name"},
        {"X-Nul", std::string("a\0b", 3)},
    };
    for (const auto& header : headers) {
        SCOPED_TRACE(header.first + ": " + header.second);
        auto request = to(service.url());
        request.headers = {header};
        EXPECT_EQ(failure_of(client, request), OutboundError::Kind::protocol);
    }
    // Shows that headers are checked before connecting, so no part of such a request is sent.
    EXPECT_EQ(service.connections(), 0U);
}

TEST(OutboundTest, UrlsSplitIntoTheirParts) {
    // Scheme and host are matched without regard to case, and the host comes out in lower case. A
    // missing port follows the scheme, 443 or 80, and a missing path becomes /, so ?q=1 turns into
    // /?q=1. The fragment is dropped, and an IPv6 host loses its brackets.
    const struct {
        const char* url;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
    } cases[] = {
        {"https://API.Example.com/v1/chat/completions", true, "api.example.com", "443",
         "/v1/chat/completions"},
        {"http://example.com", false, "example.com", "80", "/"},
        {"HTTP://example.com:8080?q=1", false, "example.com", "8080", "/?q=1"},
        {"https://[2001:db8::1]:8443/x#frag", true, "2001:db8::1", "8443", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto url = parse_url(c.url);
        EXPECT_EQ(url.tls, c.tls);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.target, c.target);
    }
}

TEST(OutboundTest, AnUntrustedCertificateFailsTheHandshake) {
    const UntrustedTlsService service;
    EXPECT_EQ(failure_of(HttpClient{to_loopback}, to(service.url())), OutboundError::Kind::tls);
    EXPECT_EQ(service.connections(), 1) << "connected, then refused at the certificate";
}

TEST(OutboundTest, AClosedPortIsAConnectFailure) {
    std::string url;
    {
        StandInServer gone{[](const StandInRequest&) { return StandInReply{200, "text/plain", "", false}; }};
        url = gone.url("/");
    }
    EXPECT_EQ(failure_of(HttpClient{to_loopback}, to(url)), OutboundError::Kind::connect);
}

} // namespace
} // namespace corvana::server::outbound
