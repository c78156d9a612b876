/*
 * Wraps route handlers in the checks for sign-in, role and audit before handing them to the
 * router. A request to a guarded route passes from bearer_token to authenticate, then to the role
 * check, and only then to the handler. The audited form of add puts its recording inside the
 * handler it gives to the plain add, so those checks also run ahead of it. When an access table is
 * given, each registration also appends its declaration there, so the table follows the order of
 * registration.
 */
#include "auth/guarded_router.hpp"

#include "http/response.hpp"

#include <boost/beast/core/string.hpp>
#include <stdexcept>
#include <string>

namespace corvana::server::auth {

// The result is a view into the request's own header field, so it must not be kept longer than the
// request.
std::string_view bearer_token(const http::Request& request) {
    const auto field = request.find(http::Field::authorization);
    if (field == request.end()) {
        return {};
    }
    std::string_view value = field->value();
    constexpr std::string_view scheme = "Bearer ";
    // A value no longer than the scheme has no token in it. The scheme is compared without regard
    // to case, so "bearer abc" yields "abc".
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

namespace {

audit::Action action_of(http::Verb method) {
    switch (method) {
    case http::Verb::post:
        return audit::Action::create;
    case http::Verb::put:
    case http::Verb::patch:
        return audit::Action::update;
    case http::Verb::delete_:
        return audit::Action::delete_;
    default:
        return audit::Action::other;
    }
}

bool succeeded(const http::Response& response) {
    const auto status = response.result_int();
    return status >= 200 && status < 300;
}

} // namespace

GuardedRouter::GuardedRouter(http::Router& router, Authenticate authenticate,
                             std::optional<audit::AuditTrail> trail, AccessTable* declared)
    : router_(router), authenticate_(std::move(authenticate)), trail_(std::move(trail)), declared_(declared) {
}

GuardedRouter& GuardedRouter::open(http::Verb method, std::string_view pattern, http::Handler handler,
                                   http::RouteOptions options) {
    // The router comes first, so a registration that throws leaves no entry in the table.
    router_.add(method, pattern, std::move(handler), options);
    if (declared_ != nullptr) {
        declared_->push_back({method, std::string(pattern), std::nullopt, {}});
    }
    return *this;
}

GuardedRouter& GuardedRouter::add(http::Verb method, std::string_view pattern, RoleSet roles,
                                  CallerHandler handler, http::RouteOptions options) {
    // The handler runs long after this call, so it owns copies of authenticate_ and the roles and
    // does not refer back to this GuardedRouter.
    router_.add(
        method, pattern,
        [authenticate = authenticate_, roles,
         handler = std::move(handler)](const http::RequestContext& request) {
            const auto token = bearer_token(request.request());
            // An empty token counts as signed out without calling authenticate.
            const auto caller = token.empty() ? std::nullopt : authenticate(token);
            if (!caller) {
                throw http::Error(http::Status::unauthorized, std::string(signed_out_detail));
            }
            // The role is checked after the caller is known, so a missing or refused token answers
            // 401 even where the role would not have been admitted.
            if (!roles.contains(caller->role)) {
                throw http::Error(http::Status::forbidden, std::string(forbidden_detail));
            }
            return handler(request, *caller);
        },
        options);
    if (declared_ != nullptr) {
        declared_->push_back({method, std::string(pattern), roles, {}});
    }
    return *this;
}

GuardedRouter& GuardedRouter::add(http::Verb method, std::string_view pattern, RoleSet roles,
                                  CallerHandler handler, const audit::Audited& audited,
                                  http::RouteOptions options) {
    // The check runs at registration and before anything is added, so a missing trail shows up at
    // start-up and not on the first request.
    if (!trail_) {
        throw std::logic_error("audited route " + std::string(pattern) +
                               " on a router without an audit trail");
    }
    // The audit values are copied into the handler because audited is only a reference. An action
    // given by audited wins over the one derived from the method: without it, a PUT is recorded as
    // update.
    add(
        method, pattern, roles,
        [trail = *trail_, module = std::string(audited.module()),
         action = audited.action().value_or(action_of(method)), detail = std::string(audited.fixed_detail()),
         handler = std::move(handler)](const http::RequestContext& request, const Caller& caller) {
            auto response = handler(request, caller);
            // A handler that throws never gets here, so it leaves no entry, just like one that
            // answers outside 200 to 299.
            if (succeeded(response)) {
                audit::AuditEntry entry;
                entry.tenant_id = caller.tenant_id;
                entry.user_id = caller.user_id;
                entry.username = caller.username;
                entry.role = std::string(to_string(caller.role));
                entry.module = module;
                entry.action = action;
                entry.path = std::string(request.path());
                // Uses entry.path, which must be set first. Without a fixed detail, a PUT to
                // /api/bots/7 is recorded as "PUT /api/bots/7".
                entry.detail = detail.empty()
                                   ? std::string(request.request().method_string()) + " " + entry.path
                                   : detail;
                entry.ip = std::string(request.client_address());
                trail.record(std::move(entry));
            }
            return response;
        },
        options);
    if (declared_ != nullptr) {
        // The plain add above has just appended this route's entry, so back() is that entry.
        // Setting the module before that call would mark the previous route.
        declared_->back().audit_module = audited.module();
    }
    return *this;
}

} // namespace corvana::server::auth
