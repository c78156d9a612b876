// The whole HTTP behaviour of the server as one pure function of the request: the JSON interface
// under /api through its route table (with its cross-origin rules), everything else from the asset
// table.
#pragma once

#include "http/cors.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "http/upgrade.hpp"

#include <corvana/assets.hpp>
#include <cstddef>
#include <string_view>

namespace corvana::server::http {

class RequestHandler {
  public:
    RequestHandler(Router api, corvana::assets::Table assets, CorsPolicy cors = CorsPolicy{},
                   UpgradeRoutes upgrades = {});

    // Never throws: an unexpected failure is logged and answered with 500. `client_address` is the
    // peer's IP address as text, for the handlers that need it. Every answer carries
    // X-Content-Type-Options: nosniff.
    Response handle(const Request& request, std::string_view client_address = {}) const;

    // How large a body this request may carry, known from its method and target alone.
    std::size_t body_limit(Verb method, std::string_view target) const;

    // The channel that takes a WebSocket handshake for this path, or nullptr.
    const UpgradeHandler* upgrade(std::string_view path) const { return upgrades_.find(path); }

  private:
    Response answer(const Request& request, std::string_view client_address) const;
    Response handle_api(const Request& request, std::string_view client_address) const;

    Router api_;
    corvana::assets::Table assets_;
    CorsPolicy cors_;
    UpgradeRoutes upgrades_;
};

// Whether a path belongs to the JSON interface ("/api" or below it).
bool is_api_path(std::string_view path);

} // namespace corvana::server::http
