// Raw HTTP/1.1 requests as a connection delivers them, read the way a session reads them (head first,
// then a body up to the limit of the route it names) and answered by the real route table over an
// in-memory SQLite database, the asset table behind every other path.
//
// `@admin` and `@agent` in the input stand for valid sign-in tokens of a tenant's administrator and
// agent, so that seeds reach the handlers behind the sign-in check.
#include "asset_fixture.hpp"
#include "domain_error.hpp"
#include "fuzz_check.hpp"
#include "http/client_address.hpp"
#include "http/request_handler.hpp"
#include "routes.hpp"
#include "services.hpp"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <string>

using namespace corvana::server;

namespace {

constexpr std::uint32_t header_limit = 16 * 1024; // as a session has it

class Backend {
  public:
    Backend()
        : services_("sqlite::memory:"),
          handler_(make_api_router(services_), testing::AssetFixture::standard().table()) {
        const auto tenant = services_.accounts.create_tenant("模糊测试企业", "enabled");
        for (auto& account : accounts_) {
            services_.accounts.create_user(
                {tenant, account.username, account.password, account.role, "昵称" + account.username});
        }
    }

    const http::RequestHandler& handler() const { return handler_; }

    // The input with each placeholder replaced by a token that is valid now (one the input itself
    // revoked, by signing out or changing the password, is replaced by a fresh one).
    std::string with_tokens(std::string input) {
        for (auto& account : accounts_) {
            for (auto at = input.find(account.placeholder); at != std::string::npos;
                 at = input.find(account.placeholder, at)) {
                const auto& token = token_of(account);
                input.replace(at, account.placeholder.size(), token);
                at += token.size();
            }
        }
        return input;
    }

  private:
    struct Account {
        std::string placeholder;
        std::string username;
        std::string password;
        auth::Role role;
        std::string token;
    };

    const std::string& token_of(Account& account) {
        if (account.token.empty() || !services_.accounts.authenticate(account.token)) {
            try {
                account.token = services_.accounts
                                    .sign_in(account.username, account.password, {"/api/login", "127.0.0.1"})
                                    .token;
            } catch (const DomainError&) {
                account.token.clear(); // the password was changed or sign-ins are throttled
            }
        }
        return account.token;
    }

    Services services_;
    http::RequestHandler handler_;
    std::array<Account, 2> accounts_{{{"@admin", "fuzz-admin", "pw-fuzz-admin", auth::Role::admin, {}},
                                      {"@agent", "fuzz-agent", "pw-fuzz-agent", auth::Role::agent, {}}}};
};

// The request a session would hand to the handler, or nullopt when it would answer with an error
// itself (malformed, over a limit) or wait for more bytes.
std::optional<http::Request> read_request(std::string_view bytes, const http::RequestHandler& handler) {
    namespace bhttp = boost::beast::http;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(header_limit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::beast::error_code ec;
    const auto head_size = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec || !parser.is_header_done()) {
        return std::nullopt;
    }
    bytes.remove_prefix(head_size);
    const auto& head = parser.get();
    const auto body_limit = handler.body_limit(head.method(), head.target());
    if (parser.content_length().value_or(0) > body_limit) {
        return std::nullopt;
    }
    parser.body_limit(body_limit);
    parser.eager(true);
    while (!parser.is_done() && !bytes.empty()) {
        const auto used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
        if (ec || used == 0) {
            return std::nullopt;
        }
        bytes.remove_prefix(used);
    }
    if (!parser.is_done()) {
        return std::nullopt;
    }
    return parser.release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Backend backend;
    const auto bytes = backend.with_tokens(std::string(corvana::fuzz::text_of(data, size)));
    const auto request = read_request(bytes, backend.handler());
    if (!request) {
        return 0;
    }
    const auto client = http::client_address_of("127.0.0.1", (*request)["X-Forwarded-For"], {"127.0.0.1"});
    // handle() answers every failure itself; an exception escaping it ends the run.
    const auto response = backend.handler().handle(*request, client);
    FUZZ_CHECK(response.result_int() >= 100 && response.result_int() <= 599);
    return 0;
}
