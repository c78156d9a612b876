// What the browser may do on the pages of the web build: one policy for the server's origin and the
// desktop program's local origin, so both send the same headers with every page answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvana::assets {

// Where the pages are served. The desktop program's pages talk to a backend whose address the
// agent sets at run time, so they may connect to (and load media from) any web address.
enum class PageOrigin { server, desktop };

struct Header {
    std::string_view name;
    std::string value;
};

// The Content-Security-Policy of the page at `path` (the request path without query). Only the
// visitor chat page may be framed by other sites: the site widget embeds it in its owner's pages.
std::string content_security_policy(PageOrigin origin, std::string_view path);

// Content-Security-Policy, Referrer-Policy and X-Content-Type-Options for an answer of the web build.
std::vector<Header> page_headers(PageOrigin origin, std::string_view path);

} // namespace corvana::assets
