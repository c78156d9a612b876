/*
 * Checks the origin rules and the answers given for local addresses. The first tests feed plain
 * strings to is_local_origin and navigation_for. The serving tests mostly use the table embedded
 * in the program, so they depend on the web build containing files such as `/widget.js`. They
 * compare the entry chosen, its type and size, and the headers that go with the requested path.
 */
#include "corvana/shell/local_origin.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>

using corvana::assets::embedded_table;
using corvana::assets::Table;
using corvana::shell::is_local_origin;
using corvana::shell::serve_local;

namespace {

// After the host, the accepted addresses end or continue with `/` or `#`. The refused ones differ
// in host, port, scheme or letter case, or carry the origin further inside the string.
TEST(LocalOrigin, OnlyTheLocalHostOfTheScheme) {
    for (const char* uri : {"corvana://localhost", "corvana://localhost/", "corvana://localhost/agent?x=1",
                            "corvana://localhost#top"}) {
        EXPECT_TRUE(is_local_origin(uri)) << uri;
    }
    for (const char* uri :
         {"corvana://localhost.evil.cn/", "corvana://localhost:8080/", "corvana://other/",
          "http://localhost/", "https://corvana://localhost/", "CORVANA://localhost/", ""}) {
        EXPECT_FALSE(is_local_origin(uri)) << uri;
    }
}

TEST(NavigationFor, KeepsTheWindowOnTheLocalOrigin) {
    using enum corvana::shell::Navigation;
    // A blob address is judged by the origin inside it: the local one stays, the `https` one is
    // refused, not opened outside. A look-alike host on the own scheme is refused too, because
    // opening outside is kept for http and https.
    const std::pair<const char*, corvana::shell::Navigation> cases[] = {
        {"corvana://localhost/agent", stay},
        {"about:blank", stay},
        {"about:srcdoc", stay},
        {"blob:corvana://localhost/6f1c2b9e-2f4a-4d3b-9a51-0c1d2e3f4a5b", stay},
        {"http://127.0.0.1:8000/api/chat/file/a.pdf", open_externally},
        {"https://example.com/", open_externally},
        {"corvana://localhost.evil.cn/", refuse},
        {"blob:https://example.com/6f1c2b9e-2f4a-4d3b-9a51-0c1d2e3f4a5b", refuse},
        {"data:text/html,<script>alert(1)</script>", refuse},
        {"file:///etc/passwd", refuse},
        {"about:config", refuse},
        {"mailto:agent@example.com", refuse},
        {"", refuse},
    };
    for (const auto& [uri, expected] : cases) {
        EXPECT_EQ(corvana::shell::navigation_for(uri), expected) << uri;
    }
}

// One served address with the table entry and content type it must lead to. For routes, `path`
// differs from the path in the address.
struct Served {
    const char* uri;
    const char* path;
    const char* content_type;
};

class ServeLocal : public testing::TestWithParam<Served> {};

// Against the real web build: the history routes and unknown files fall back to the entry document.
TEST_P(ServeLocal, AnswersFromTheEmbeddedTable) {
    const auto& c = GetParam();
    const Table table(embedded_table());
    const auto response = serve_local(table, c.uri);
    // Must be an ASSERT: the lines below dereference the response, which is undefined behaviour
    // when it is empty.
    ASSERT_TRUE(response.has_value()) << c.uri;
    EXPECT_EQ(response->path, c.path);
    EXPECT_EQ(response->content_type, c.content_type);
    // Compares with the size recorded in the table, so a body left compressed or cut short shows
    // up.
    EXPECT_EQ(response->body.size(), table.find(c.path)->size);
}

// Routes, a missing script and a missing picture all give `/index.html` with its HTML type, not
// the type their own extension suggests. Files present in the build keep their own path and type.
INSTANTIATE_TEST_SUITE_P(
    Table, ServeLocal,
    testing::Values(
        Served{"corvana://localhost/", "/index.html", "text/html; charset=utf-8"},
        Served{"corvana://localhost", "/index.html", "text/html; charset=utf-8"},
        Served{"corvana://localhost/agent/login?next=%2Fagent", "/index.html", "text/html; charset=utf-8"},
        Served{"corvana://localhost/admin/bots", "/index.html", "text/html; charset=utf-8"},
        Served{"corvana://localhost/assets/missing-0000.js", "/index.html", "text/html; charset=utf-8"},
        Served{"corvana://localhost/pictures/a.png", "/index.html", "text/html; charset=utf-8"},
        Served{"corvana://localhost/widget.js", "/widget.js", "text/javascript; charset=utf-8"},
        Served{"corvana://localhost/kefu-qr.jpg", "/kefu-qr.jpg", "image/jpeg"}));

// Gives the first header whose name matches exactly, including case. An absent header gives an
// empty string, so a test cannot tell it from an empty value.
std::string header_of(const corvana::shell::LocalResponse& response, std::string_view name) {
    for (const auto& header : response.headers) {
        if (header.name == name) {
            return header.value;
        }
    }
    return {};
}

// The pages carry the server's policy, except that they reach the backend the agent set at run time.
TEST(ServeLocal, PagesCarryThePagePolicyWithTheBackendReachable) {
    using corvana::assets::PageOrigin;
    const Table table(embedded_table());
    // The second string is the path the policy is computed for: the query is dropped, and a bare
    // origin counts as `/`.
    const std::pair<const char*, const char*> cases[] = {
        {"corvana://localhost/agent", "/agent"},
        {"corvana://localhost/chat?company=1", "/chat"},
        {"corvana://localhost", "/"},
        {"corvana://localhost/widget.js", "/widget.js"},
    };
    for (const auto& [uri, path] : cases) {
        // Adds the address to each failure message in the loop, since the policy texts alone do
        // not show which case failed.
        SCOPED_TRACE(uri);
        const auto response = serve_local(table, uri);
        ASSERT_TRUE(response.has_value());
        const auto policy = header_of(*response, "Content-Security-Policy");
        EXPECT_EQ(policy, corvana::assets::content_security_policy(PageOrigin::desktop, path));
        // Pins the text itself, because the comparison above would still hold if the shared policy
        // function lost this rule.
        EXPECT_NE(policy.find("connect-src 'self' https: http: wss: ws:"), std::string::npos) << policy;
        EXPECT_EQ(header_of(*response, "X-Content-Type-Options"), "nosniff");
    }
    // The chat page may be framed by other sites, so its policy must not contain the directive at
    // all.
    EXPECT_EQ(header_of(*serve_local(table, "corvana://localhost/chat?company=1"), "Content-Security-Policy")
                  .find("frame-ancestors"),
              std::string::npos);
    // The agent page forbids framing. The `#top` also checks that a fragment does not disturb the
    // choice of policy.
    EXPECT_NE(header_of(*serve_local(table, "corvana://localhost/agent#top"), "Content-Security-Policy")
                  .find("frame-ancestors 'none'"),
              std::string::npos);
}

TEST(ServeLocalRefuses, AddressesOfOtherOrigins) {
    const Table table(embedded_table());
    // The right scheme with another host, then the right host with another scheme: either
    // difference alone is enough for a refusal.
    EXPECT_FALSE(serve_local(table, "corvana://example.com/index.html"));
    EXPECT_FALSE(serve_local(table, "https://localhost/"));
}

TEST(ServeLocalRefuses, ATableWithoutEntryDocument) {
    // An empty table has no document to fall back to, so even the root address gives no response.
    EXPECT_FALSE(serve_local(Table({}), "corvana://localhost/"));
}

TEST(ServeLocal, EveryModuleOfTheBuildIsServedAsItself) {
    const Table table(embedded_table());
    // Walks the entries of the table itself, so files added to the build are covered without a
    // change here.
    for (const auto& entry : table.entries()) {
        const auto response = serve_local(table, "corvana://localhost" + std::string(entry.path));
        ASSERT_TRUE(response.has_value()) << entry.path;
        // The fallback also gives a response, so has_value alone would not show that an entry was
        // replaced by the entry document.
        EXPECT_EQ(response->path, entry.path);
        // Browsers run module scripts only when they are served with a JavaScript type, so the
        // generic type would break the page.
        EXPECT_NE(response->content_type, "application/octet-stream") << entry.path;
    }
}

} // namespace
