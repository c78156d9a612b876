/*
 * Sends each request one of two ways: paths of the JSON interface go to the router under the
 * cross-origin rules, other paths to the asset table, for GET and HEAD. handle() wraps answer(),
 * so the header it adds reaches errors and preflight answers too. body_limit() uses the same path
 * test as answer(), which keeps the limit in step with the way the request will go.
 */
#include "http/request_handler.hpp"

#include "http/asset_responder.hpp"
#include "http/response.hpp"
#include "http/url.hpp"
#include "log.hpp"

#include <exception>
#include <string>
#include <utility>

namespace corvana::server::http {

bool is_api_path(std::string_view path) {
    // The slash in the prefix keeps a path such as "/apiary" out.
    return path == "/api" || path.starts_with("/api/");
}

RequestHandler::RequestHandler(Router api, corvana::assets::Table assets, CorsPolicy cors,
                               UpgradeRoutes upgrades)
    : api_(std::move(api)), assets_(assets), cors_(std::move(cors)), upgrades_(std::move(upgrades)) {}

Response RequestHandler::handle_api(const Request& request, std::string_view client_address) const {
    // Answered ahead of routing, since the route table would give 404 or 405 to an OPTIONS request
    // without a route.
    if (CorsPolicy::is_preflight(request)) {
        return cors_.preflight(request);
    }
    // Exceptions are caught here and not left to answer(), so that the 500 passes through
    // decorate() as well; a browser hides an undecorated answer from a cross-origin script.
    Response response = [&] {
        try {
            return api_.dispatch(request, client_address);
        } catch (...) {
            log::exception(std::string(request.method_string()) + " " + std::string(request.target()),
                           std::current_exception());
            return error_response(Status::internal_server_error);
        }
    }();
    cors_.decorate(request, response);
    return response;
}

Response RequestHandler::handle(const Request& request, std::string_view client_address) const {
    auto response = answer(request, client_address);
    // No answer lets a browser take its body for another type than the one it names.
    response.set("X-Content-Type-Options", "nosniff");
    return response;
}

Response RequestHandler::answer(const Request& request, std::string_view client_address) const {
    try {
        if (is_api_path(split_target(request.target()).path)) {
            return handle_api(request, client_address);
        }
        if (request.method() == Verb::get || request.method() == Verb::head) {
            return serve_asset(assets_, request);
        }
        return method_not_allowed("GET, HEAD");
    } catch (...) {
        log::exception(std::string(request.method_string()) + " " + std::string(request.target()),
                       std::current_exception());
        return error_response(Status::internal_server_error);
    }
}

std::size_t RequestHandler::body_limit(Verb method, std::string_view target) const {
    return is_api_path(split_target(target).path) ? api_.body_limit(method, target) : default_body_limit;
}

} // namespace corvana::server::http
