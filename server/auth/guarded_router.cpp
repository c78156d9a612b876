#include "auth/guarded_router.hpp"

#include "http/response.hpp"

#include <boost/beast/core/string.hpp>

namespace corvana::server::auth {

std::string_view bearer_token(const http::Request& request) {
    const auto field = request.find(http::Field::authorization);
    if (field == request.end()) {
        return {};
    }
    std::string_view value = field->value();
    constexpr std::string_view scheme = "Bearer ";
    if (value.size() <= scheme.size() || !boost::beast::iequals(value.substr(0, scheme.size()), scheme)) {
        return {};
    }
    value.remove_prefix(scheme.size());
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    while (!value.empty() && value.back() == ' ') {
        value.remove_suffix(1);
    }
    return value;
}

GuardedRouter::GuardedRouter(http::Router& router, Authenticate authenticate)
    : router_(router), authenticate_(std::move(authenticate)) {}

GuardedRouter& GuardedRouter::open(http::Verb method, std::string_view pattern, http::Handler handler,
                                   http::RouteOptions options) {
    router_.add(method, pattern, std::move(handler), options);
    return *this;
}

GuardedRouter& GuardedRouter::add(http::Verb method, std::string_view pattern, RoleSet roles,
                                  CallerHandler handler, http::RouteOptions options) {
    router_.add(
        method, pattern,
        [authenticate = authenticate_, roles,
         handler = std::move(handler)](const http::RequestContext& request) {
            const auto token = bearer_token(request.request());
            const auto caller = token.empty() ? std::nullopt : authenticate(token);
            if (!caller) {
                throw http::Error(http::Status::unauthorized, std::string(signed_out_detail));
            }
            if (!roles.contains(caller->role)) {
                throw http::Error(http::Status::forbidden, std::string(forbidden_detail));
            }
            return handler(request, *caller);
        },
        options);
    return *this;
}

} // namespace corvana::server::auth
