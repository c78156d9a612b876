// The whole HTTP behaviour of the server as one pure function of the request: the JSON interface
// under /api through its route table, everything else from the asset table.
#pragma once

#include "http/message.hpp"
#include "http/router.hpp"

#include <corvana/assets.hpp>
#include <cstddef>
#include <string_view>

namespace corvana::server::http {

class RequestHandler {
  public:
    RequestHandler(Router api, corvana::assets::Table assets);

    // Never throws: an unexpected failure is logged and answered with 500.
    Response handle(const Request& request) const;

    // How large a body this request may carry, known from its method and target alone.
    std::size_t body_limit(Verb method, std::string_view target) const;

  private:
    Router api_;
    corvana::assets::Table assets_;
};

// Whether a path belongs to the JSON interface ("/api" or below it).
bool is_api_path(std::string_view path);

} // namespace corvana::server::http
