// The route table of the JSON interface: method + path pattern -> handler.
//
// Patterns are absolute paths whose segments are literal or a `{name}` parameter that matches one
// non-empty segment ("/api/tickets/{id}"). When several patterns match, the one with a literal at the
// first segment where they differ wins, so "/api/tickets/stats" beats "/api/tickets/{id}". Empty
// segments are ignored, so "/api/health/" is "/api/health".
#pragma once

#include "http/message.hpp"

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvana::server::http {

// Largest request body a route accepts unless it says otherwise.
inline constexpr std::size_t default_body_limit = std::size_t{1024} * 1024;

struct RouteOptions {
    std::size_t body_limit = default_body_limit;
};

// What a handler sees of one request.
class RequestContext {
  public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    RequestContext(const Request& request, Params params, std::string_view client_address = {});

    const Request& request() const { return request_; }
    std::string_view path() const { return path_; }
    std::string_view query_string() const { return query_; }

    // A decoded `{name}` segment of the route's pattern; the name must be one the pattern declares.
    const std::string& param(std::string_view name) const;
    const Params& params() const { return params_; }

    // A decoded query parameter, or nullopt when absent.
    std::optional<std::string> query(std::string_view name) const;

    // The body parsed as JSON; throws Error(400) when it is not valid JSON.
    nlohmann::json json_body() const;
    // The body as a JSON object; throws Error(400) when it is not valid JSON or not an object.
    nlohmann::json json_object() const;

    // The IP address of the connection's peer ("127.0.0.1", "::1"); empty when unknown.
    std::string_view client_address() const { return client_address_; }

  private:
    const Request& request_;
    std::string_view path_;
    std::string_view query_;
    Params params_;
    std::string_view client_address_;
};

using Handler = std::function<Response(const RequestContext&)>;

struct RouteEntry {
    Verb method;
    std::string pattern; // as registered
};

class Router {
  public:
    // Registers a handler; throws std::invalid_argument for a malformed pattern or a duplicate route.
    Router& add(Verb method, std::string_view pattern, Handler handler, RouteOptions options = {});

    Router& get(std::string_view pattern, Handler handler, RouteOptions options = {}) {
        return add(Verb::get, pattern, std::move(handler), options);
    }
    Router& post(std::string_view pattern, Handler handler, RouteOptions options = {}) {
        return add(Verb::post, pattern, std::move(handler), options);
    }
    Router& put(std::string_view pattern, Handler handler, RouteOptions options = {}) {
        return add(Verb::put, pattern, std::move(handler), options);
    }
    Router& patch(std::string_view pattern, Handler handler, RouteOptions options = {}) {
        return add(Verb::patch, pattern, std::move(handler), options);
    }
    Router& del(std::string_view pattern, Handler handler, RouteOptions options = {}) {
        return add(Verb::delete_, pattern, std::move(handler), options);
    }

    // Runs the matching handler. No path match: 404; path match but not for this method: 405 with
    // Allow. An Error thrown by the handler becomes its error answer; other exceptions propagate.
    Response dispatch(const Request& request, std::string_view client_address = {}) const;

    // The body limit of the route that would handle this request (the default when none would).
    std::size_t body_limit(Verb method, std::string_view target) const;

    // Every route, in the order added.
    std::vector<RouteEntry> routes() const;

  private:
    struct Segment {
        std::string text;
        bool is_param = false;
    };
    struct Route {
        Verb method;
        std::string pattern;
        std::vector<Segment> segments;
        Handler handler;
        RouteOptions options;
    };
    struct Lookup {
        const Route* route = nullptr;
        RequestContext::Params params;
        std::vector<Verb> allowed; // filled only when no route takes this method
    };

    Lookup find(Verb method, std::string_view path) const;
    static bool matches(const Route& route, const std::vector<std::string_view>& segments);
    // A literal segment where the other route has a parameter, at the first place they differ.
    static bool takes_precedence(const Route& a, const Route& b);

    std::vector<Route> routes_;
};

} // namespace corvana::server::http
