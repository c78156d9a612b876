// Answers for the web build: every path outside /api is served from the embedded asset table.
#pragma once

#include "http/message.hpp"

#include <corvana/assets.hpp>
#include <string_view>

namespace corvana::server::http {

// GET or HEAD of a path outside /api. Files under /assets/ carry a content hash in their names and
// are cached for a year when requested by their exact name; everything else, including the entry
// document that answers unknown paths (history routes), must be revalidated. The stored Brotli
// bytes go out as they are when the client takes `br`, otherwise decompressed. Documents carry the
// pages' security headers (corvana/page_policy.hpp).
Response serve_asset(const corvana::assets::Table& table, const Request& request);

// Whether an Accept-Encoding value allows the `br` coding (explicitly or through `*`, with q > 0).
bool accepts_brotli(std::string_view accept_encoding);

} // namespace corvana::server::http
