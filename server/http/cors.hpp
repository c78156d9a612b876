// Cross-origin access to /api. The desktop program's pages come from its own local origin, and an
// operator may allow further origins (a console served elsewhere); those may call the JSON interface
// with the Authorization header. Every other origin gets no grant, so browsers keep its pages out —
// except for the public reads under public_prefix (what the site widget fetches on any site), which
// every origin may read, without credentials.
#pragma once

#include "corvana/product.hpp"
#include "http/message.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::http {

// The origin of the desktop program's pages; always allowed.
inline constexpr std::string_view desktop_origin = product::local_origin;

inline constexpr std::string_view public_prefix = "/api/widget/";

// "https://Console.Example.com/" -> "https://console.example.com": scheme://host[:port] in lower
// case without a trailing slash. nullopt for anything else (a path, a wildcard, no scheme).
std::optional<std::string> normalize_origin(std::string_view text);

class CorsPolicy {
  public:
    // Origins as normalize_origin() gives them; the desktop origin is added.
    explicit CorsPolicy(std::vector<std::string> extra_origins = {});

    bool allows(std::string_view origin) const;

    // Whether the request is a preflight (OPTIONS with Origin and Access-Control-Request-Method).
    static bool is_preflight(const Request& request);

    // The answer to a preflight: 204 with the grant for an allowed origin, 403 otherwise.
    Response preflight(const Request& request) const;

    // Adds the grant to an answer of /api when the request's origin is allowed.
    void decorate(const Request& request, Response& response) const;

  private:
    std::vector<std::string> origins_;
};

} // namespace corvana::server::http
