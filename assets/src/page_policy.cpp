#include "corvana/page_policy.hpp"

namespace corvana::assets {

namespace {

// The page's own scripts and style sheets only: no inline script or style, no eval. Frames too come
// from the page's own origin only (in the desktop program the bridge is visible in every frame).
// Messages show pictures, video and sound from the backend and from messaging platforms' hosts; the
// read-aloud player plays a blob.
constexpr std::string_view common_directives = "default-src 'self'; script-src 'self'; style-src 'self'; "
                                               "object-src 'none'; base-uri 'self'; form-action 'self'";

constexpr std::string_view server_directives = "connect-src 'self'; img-src 'self' https: http:; "
                                               "media-src 'self' blob: https: http:";
constexpr std::string_view desktop_directives =
    "connect-src 'self' https: http: wss: ws:; img-src 'self' https: http:; "
    "media-src 'self' blob: https: http:";

bool is_chat_page(std::string_view path) {
    return path == "/chat" || path == "/chat/";
}

} // namespace

std::string content_security_policy(PageOrigin origin, std::string_view path) {
    std::string policy(common_directives);
    policy += "; ";
    policy += origin == PageOrigin::server ? server_directives : desktop_directives;
    if (!is_chat_page(path)) {
        policy += "; frame-ancestors 'none'";
    }
    return policy;
}

std::vector<Header> page_headers(PageOrigin origin, std::string_view path) {
    return {
        {"Content-Security-Policy", content_security_policy(origin, path)},
        {"Referrer-Policy", "strict-origin-when-cross-origin"},
        {"X-Content-Type-Options", "nosniff"},
    };
}

} // namespace corvana::assets
