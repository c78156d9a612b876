/*
 * Checks what a RequestHandler answers for static files: which stored file a target resolves to,
 * in plain or Brotli form, and with which headers. Requests are built in memory and handed
 * straight to handle(). The fixture's handler reads the table of the shared AssetFixture, and the
 * expected bodies come from that same object, so they can be compared byte for byte. The last test
 * needs a damaged and an empty table and therefore builds its own handlers.
 */
#include "asset_fixture.hpp"
#include "http/asset_responder.hpp"
#include "http/request_handler.hpp"

#include <gtest/gtest.h>

namespace corvana::server::http {
namespace {

using testing::AssetFixture;

// 31536000 seconds is 365 days. The cases expect it for files with a hash in their name; a name
// that stays the same, such as /widget.js, must be revalidated, or clients would keep old content.
constexpr std::string_view immutable = "public, max-age=31536000, immutable";
constexpr std::string_view html = "text/html; charset=utf-8";
constexpr std::string_view javascript = "text/javascript; charset=utf-8";

class AssetServingTest : public ::testing::Test {
  protected:
    // An empty accept_encoding leaves the header out instead of sending it empty, so the loops
    // over "" and "br" below compare a client that says nothing with one that takes Brotli.
    Response get(std::string_view target, std::string_view accept_encoding = {},
                 Verb method = Verb::get) const {
        Request request{method, target, 11};
        if (!accept_encoding.empty()) {
            request.set(Field::accept_encoding, accept_encoding);
        }
        return handler.handle(request);
    }

    // Members initialise in declaration order and the handler's initialiser calls files.table(),
    // so files has to stay first.
    const AssetFixture& files = AssetFixture::standard();
    RequestHandler handler{Router{}, files.table()};
};

TEST_F(AssetServingTest, ServesTheResolvedFileWithItsTypeAndCachePolicy) {
    struct Case {
        const char* target;
        const char* file;
        std::string_view content_type;
        std::string_view cache_control;
    };
    // A query or fragment plays no part in the lookup: /assets/index-3f9a1c.js?v=2#top finds the
    // same file, still immutable. The cache policy follows the file that is served, not the
    // target.
    const Case cases[] = {
        {"/", "/index.html", html, "no-cache"},
        {"/index.html", "/index.html", html, "no-cache"},
        // History routes of the web interface survive a reload.
        {"/agent/login", "/index.html", html, "no-cache"},
        {"/admin/bots?tab=2", "/index.html", html, "no-cache"},
        {"/assets/index-3f9a1c.js", "/assets/index-3f9a1c.js", javascript, immutable},
        {"/assets/index-3f9a1c.js?v=2#top", "/assets/index-3f9a1c.js", javascript, immutable},
        {"/assets/index-3f9a1c.css", "/assets/index-3f9a1c.css", "text/css; charset=utf-8", immutable},
        // A stale module name gets the entry document, which must not be cached as if it were the module.
        {"/assets/index-000000.js", "/index.html", html, "no-cache"},
        {"/widget.js", "/widget.js", javascript, "no-cache"},
        {"/kefu-qr.jpg", "/kefu-qr.jpg", "image/jpeg", "no-cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto response = get(c.target);
        EXPECT_EQ(response.result(), Status::ok);
        EXPECT_EQ(response.body(), files.content(c.file));
        EXPECT_EQ(response[Field::content_type], c.content_type);
        EXPECT_EQ(response[Field::cache_control], c.cache_control);
        // Vary is due on the uncompressed answer too: without it a shared cache could hand one
        // form to a client that needs the other.
        EXPECT_EQ(response[Field::vary], "Accept-Encoding");
        EXPECT_EQ(response.count(Field::content_encoding), 0U);
        EXPECT_EQ(response[Field::content_length], std::to_string(files.content(c.file).size()));
    }
}

TEST_F(AssetServingTest, SendsStoredBrotliBytesOnlyWhenTheClientTakesThem) {
    struct Case {
        std::string_view accept_encoding;
        bool brotli;
    };
    // An entry naming br outranks the wildcard wherever it stands, so "*, br;q=0" refuses. In
    // "gzip, *;q=0.1" nothing names br, and the wildcard's 0.1, being above zero, accepts. The
    // coding name matches in either case but must be exactly br.
    const Case cases[] = {
        {"gzip, deflate, br", true},
        {"br", true},
        {"BR", true},
        {"br;q=0.5", true},
        {"*", true},
        {"gzip, *;q=0.1", true},
        {"", false},
        {"gzip, deflate", false},
        {"br;q=0", false},
        {"gzip;q=1.0, br;q=0.000", false},
        {"*, br;q=0", false},
        {"*;q=0", false},
        {"brotli", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept_encoding);
        EXPECT_EQ(accepts_brotli(c.accept_encoding), c.brotli);
        const auto response = get("/widget.js", c.accept_encoding);
        EXPECT_EQ(response[Field::vary], "Accept-Encoding");
        if (c.brotli) {
            EXPECT_EQ(response[Field::content_encoding], "br");
            EXPECT_EQ(response.body(), files.compressed("/widget.js"));
        } else {
            EXPECT_EQ(response.count(Field::content_encoding), 0U);
            EXPECT_EQ(response.body(), files.content("/widget.js"));
        }
    }
}

TEST_F(AssetServingTest, HeadAnswersHeadersWithTheLengthOfTheBodyItOmits) {
    for (const std::string_view encoding : {"", "br"}) {
        SCOPED_TRACE(encoding);
        const auto response = get("/assets/index-3f9a1c.js", encoding, Verb::head);
        // HEAD has to report the length GET would send for the same Accept-Encoding, so the
        // expected size switches with the encoding.
        const auto& full = encoding.empty() ? files.content("/assets/index-3f9a1c.js")
                                            : files.compressed("/assets/index-3f9a1c.js");
        EXPECT_EQ(response.result(), Status::ok);
        EXPECT_TRUE(response.body().empty());
        EXPECT_EQ(response[Field::content_length], std::to_string(full.size()));
        EXPECT_EQ(response[Field::content_type], javascript);
        EXPECT_EQ(response[Field::cache_control], immutable);
    }
}

TEST_F(AssetServingTest, OnlyGetAndHeadReachTheFiles) {
    for (const auto method : {Verb::post, Verb::put, Verb::delete_, Verb::options}) {
        SCOPED_TRACE(bhttp::to_string(method));
        const auto response = get("/index.html", {}, method);
        EXPECT_EQ(response.result(), Status::method_not_allowed);
        // HTTP requires a 405 answer to list the permitted methods in Allow.
        EXPECT_EQ(response[Field::allow], "GET, HEAD");
    }
}

// Other sites may frame the visitor chat page (the site widget does), and no other page.
TEST_F(AssetServingTest, PagesCarryTheSecurityPolicyAndOnlyTheChatPageMayBeFramed) {
    struct Case {
        const char* target;
        bool framable;
    };
    // /chatroom guards against a bare prefix test, which would make it framable along with /chat.
    // A query or a trailing slash must not change the result.
    const Case cases[] = {
        {"/chat", true},
        {"/chat?company=1&customer_name=x", true},
        {"/chat/", true},
        {"/", false}, // the entry document redirects, so a frame has to name /chat itself
        {"/agent", false},
        {"/agent/login?next=%2Fagent", false},
        {"/admin/tickets", false},
        {"/chatroom", false},
        {"/index.html", false},
        {"/assets/index-000000.js", false}, // a stale module name gets the entry document
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        for (const std::string_view encoding : {"", "br"}) {
            const auto response = get(c.target, encoding);
            ASSERT_EQ(response.result(), Status::ok);
            const std::string policy(response["Content-Security-Policy"]);
            // The closing semicolon pins the whole directive: a further source after 'self' would
            // make this search fail.
            EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
            EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;
            EXPECT_NE(policy.find("base-uri 'self'"), std::string::npos) << policy;
            EXPECT_EQ(policy.find("unsafe-"), std::string::npos) << policy;
            // Without frame-ancestors the policy puts no limit on framing, so its absence must
            // equal framable: for /chat true == true, for /agent false == false.
            EXPECT_EQ(policy.find("frame-ancestors") == std::string::npos, c.framable) << policy;
            if (!c.framable) {
                EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
            }
            EXPECT_EQ(response["Referrer-Policy"], "strict-origin-when-cross-origin");
            EXPECT_EQ(response["X-Content-Type-Options"], "nosniff");
        }
    }
}

// The policy means something on documents only: modules, style sheets and pictures go without it.
TEST_F(AssetServingTest, FilesThatAreNoDocumentsCarryOnlyNosniff) {
    for (const char* target :
         {"/assets/index-3f9a1c.js", "/assets/index-3f9a1c.css", "/widget.js", "/kefu-qr.jpg"}) {
        SCOPED_TRACE(target);
        for (const std::string_view encoding : {"", "br"}) {
            const auto response = get(target, encoding);
            ASSERT_EQ(response.result(), Status::ok);
            // The served file decides, not the path: /assets/index-000000.js in the test above
            // does carry the policy, because a document answers it.
            EXPECT_EQ(response.count("Content-Security-Policy"), 0U);
            EXPECT_EQ(response.count("Referrer-Policy"), 0U);
            EXPECT_EQ(response["X-Content-Type-Options"], "nosniff");
        }
    }
}

TEST_F(AssetServingTest, EveryAnswerForbidsTypeSniffing) {
    for (const auto& request :
         {Request{Verb::get, "/api/nowhere", 11}, Request{Verb::post, "/index.html", 11},
          Request{Verb::head, "/kefu-qr.jpg", 11}}) {
        SCOPED_TRACE(request.target());
        EXPECT_EQ(handler.handle(request)["X-Content-Type-Options"], "nosniff");
    }
}

TEST(AssetServingFailureTest, CorruptEntryAnswers500AndTableWithoutEntryDocument404) {
    const corvana::assets::Entry corrupt[] = {{"/index.html", "not brotli", 42}};
    const RequestHandler broken{Router{}, corvana::assets::Table{corrupt}};
    // No Accept-Encoding is sent, so the stored bytes have to be decompressed first. They are not
    // Brotli, and that failure must surface as a 500.
    EXPECT_EQ(broken.handle(Request{Verb::get, "/", 11}).result(), Status::internal_server_error);

    const RequestHandler empty{Router{}, corvana::assets::Table{{}}};
    // /agent would fall back to /index.html, but the table is empty, so the fallback finds nothing
    // either.
    EXPECT_EQ(empty.handle(Request{Verb::get, "/agent", 11}).result(), Status::not_found);
}

} // namespace
} // namespace corvana::server::http
