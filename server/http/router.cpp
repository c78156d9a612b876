/*
 * Matches a request's method and path against the registered routes and runs the handler of the
 * best match. add() checks a pattern and cuts it into segments once; find() cuts the request path
 * the same way and compares segment by segment. dispatch() and body_limit() share find(), so the
 * limit belongs to the route that will run. Lookups hold pointers into the route table, so adding
 * routes must be finished before requests are served.
 */
#include "http/router.hpp"

#include "http/domain_status.hpp"
#include "http/response.hpp"
#include "http/url.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace corvana::server::http {

namespace {

// Empty pieces are dropped: "/api//x/" gives "api" and "x", and "/" gives no segments. The results
// are views into path.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto segment = path.substr(0, slash);
        if (!segment.empty()) {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return segments;
}

} // namespace

// The parameters are owned, but the request and the client address are only referred to, so both
// must outlive the context.
RequestContext::RequestContext(const Request& request, Params params, std::string_view client_address)
    : request_(request), params_(std::move(params)), client_address_(client_address) {
    const auto target = split_target(request_.target());
    path_ = target.path;
    query_ = target.query;
}

const std::string& RequestContext::param(std::string_view name) const {
    for (const auto& [key, value] : params_) {
        if (key == name) {
            return value;
        }
    }
    // Asking for an undeclared name is a mistake in the handler, not the client. dispatch() does
    // not catch this type, so it does not turn into a 400.
    throw std::logic_error("route has no parameter " + std::string(name));
}

std::optional<std::string> RequestContext::query(std::string_view name) const {
    return query_value(query_, name);
}

nlohmann::json RequestContext::json_body() const {
    // The last argument turns exceptions off; a syntax error then shows up as a discarded value.
    auto body = nlohmann::json::parse(request_.body(), nullptr, false);
    if (body.is_discarded()) {
        throw Error(Status::bad_request, "请求体不是有效的 JSON");
    }
    return body;
}

nlohmann::json RequestContext::json_object() const {
    auto body = json_body();
    if (!body.is_object()) {
        throw Error(Status::bad_request, "请求体应为 JSON 对象");
    }
    return body;
}

Router& Router::add(Verb method, std::string_view pattern, Handler handler, RouteOptions options) {
    // An empty handler is refused at registration; calling it later would throw
    // std::bad_function_call on a request.
    if (pattern.empty() || pattern.front() != '/' || !handler) {
        throw std::invalid_argument("bad route " + std::string(pattern));
    }
    Route route{method, std::string(pattern), {}, std::move(handler), options};
    for (const auto segment : split_path(pattern)) {
        // The size test keeps "{}" from being a parameter without a name; the brace check below
        // then rejects it, as it does "a{b}".
        const bool is_param = segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
        if (!is_param && segment.find_first_of("{}") != std::string_view::npos) {
            throw std::invalid_argument("bad route segment in " + std::string(pattern));
        }
        route.segments.push_back(
            {std::string(is_param ? segment.substr(1, segment.size() - 2) : segment), is_param});
    }
    // Parameter names do not count: "/x/{id}" and "/x/{key}" match the same paths, and neither
    // would take precedence, so for one method the second is a duplicate.
    const auto same_shape = [&route](const Route& other) {
        return other.method == route.method &&
               std::equal(other.segments.begin(), other.segments.end(), route.segments.begin(),
                          route.segments.end(), [](const Segment& a, const Segment& b) {
                              return a.is_param == b.is_param && (a.is_param || a.text == b.text);
                          });
    };
    if (std::any_of(routes_.begin(), routes_.end(), same_shape)) {
        throw std::invalid_argument("duplicate route " + std::string(bhttp::to_string(method)) + " " +
                                    std::string(pattern));
    }
    routes_.push_back(std::move(route));
    return *this;
}

bool Router::matches(const Route& route, const std::vector<std::string_view>& segments) {
    if (route.segments.size() != segments.size()) {
        return false;
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!route.segments[i].is_param && route.segments[i].text != segments[i]) {
            return false;
        }
    }
    return true;
}

// Meant for two routes that match the same path, where literals at one position are equal and just
// the kind can differ. For "/api/tickets/stats" against "/api/tickets/{id}" the first difference
// is at index 2, where the literal wins.
bool Router::takes_precedence(const Route& a, const Route& b) {
    for (std::size_t i = 0; i < a.segments.size() && i < b.segments.size(); ++i) {
        if (a.segments[i].is_param != b.segments[i].is_param) {
            return !a.segments[i].is_param;
        }
    }
    return false;
}

Router::Lookup Router::find(Verb method, std::string_view path) const {
    const auto segments = split_path(path);
    Lookup lookup;
    for (const auto& route : routes_) {
        if (!matches(route, segments)) {
            continue;
        }
        if (route.method != method) {
            // Collected even if a route for this method turns up later, since the table is
            // searched in order of registration; the list is cleared below in that case.
            lookup.allowed.push_back(route.method);
        } else if (lookup.route == nullptr || takes_precedence(route, *lookup.route)) {
            lookup.route = &route;
        }
    }
    if (lookup.route != nullptr) {
        lookup.allowed.clear();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& segment = lookup.route->segments[i];
            if (segment.is_param) {
                // Decoding comes after the split, so an encoded slash stays inside its parameter:
                // "a%2Fb" is one segment and arrives as "a/b". Literal segments are compared
                // undecoded.
                lookup.params.emplace_back(segment.text, percent_decode(segments[i]));
            }
        }
    }
    return lookup;
}

Response Router::dispatch(const Request& request, std::string_view client_address) const {
    auto lookup = find(request.method(), split_target(request.target()).path);
    if (lookup.route == nullptr) {
        // No other method was noted either, so the path itself is unknown.
        if (lookup.allowed.empty()) {
            return error_response(Status::not_found);
        }
        std::vector<std::string_view> names;
        for (const auto verb : lookup.allowed) {
            names.push_back(bhttp::to_string(verb));
        }
        // Two patterns can match one path with the same method, such as DELETE on "/a/b" and
        // "/a/{x}". unique() drops neighbours that are equal, so the names must be sorted first.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::string allow;
        for (const auto name : names) {
            allow += allow.empty() ? "" : ", ";
            allow += name;
        }
        return method_not_allowed(allow);
    }
    // Errors a handler throws on purpose become answers here; anything else passes on to the
    // caller, which logs it and answers 500.
    try {
        const RequestContext context{request, std::move(lookup.params), client_address};
        return lookup.route->handler(context);
    } catch (const Error& error) {
        return error.response();
    } catch (const DomainError& error) {
        return error_response(error);
    }
}

std::vector<RouteEntry> Router::routes() const {
    std::vector<RouteEntry> entries;
    entries.reserve(routes_.size());
    for (const auto& route : routes_) {
        entries.push_back({route.method, route.pattern});
    }
    return entries;
}

std::size_t Router::body_limit(Verb method, std::string_view target) const {
    const auto lookup = find(method, split_target(target).path);
    return lookup.route != nullptr ? lookup.route->options.body_limit : default_body_limit;
}

} // namespace corvana::server::http
