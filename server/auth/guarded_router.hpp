// Registering routes that need a signed-in caller.
//
// Each guarded route names the roles it admits. Before its handler runs, the request's bearer token
// is resolved once into a Caller: no token, or an unknown, revoked or expired one, answers 401; a
// role outside the route's set answers 403. Handlers of tenant data take the tenant from
// caller.tenant() and pass it to every store function, so a caller can only ever reach its own
// tenant's rows.
//
//     GuardedRouter routes{router, authenticate};
//     routes.get("/api/tickets", roles::tenant_staff, [&](const RequestContext& request, const Caller&
//     caller) {
//         return json_response(Status::ok, list_tickets(store, caller.tenant(), ...));
//     });
//
// A write route may declare its audit module; once its handler answers with a 2xx status, the
// router appends an audit entry for the caller, on the same worker thread. Failed requests append
// nothing, and an entry that cannot be written never changes the answer.
//
//     routes.put("/api/tickets/{id}", roles::tenant_admin, handler, audit::Audited{"tickets"});
#pragma once

#include "audit/audit_trail.hpp"
#include "auth/access_table.hpp"
#include "auth/caller.hpp"
#include "http/router.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace corvana::server::auth {

using CallerHandler = std::function<http::Response(const http::RequestContext&, const Caller&)>;

// Resolves a bearer token; nullopt when it grants nothing.
using Authenticate = std::function<std::optional<Caller>(std::string_view token)>;

inline constexpr std::string_view signed_out_detail = "登录已失效，请重新登录";
inline constexpr std::string_view forbidden_detail = "当前账号无权访问此功能";

// The token of an "Authorization: Bearer <token>" header; empty when there is none.
std::string_view bearer_token(const http::Request& request);

class GuardedRouter {
  public:
    // Without a trail, registering an audited route throws std::logic_error. Every route registered
    // is declared in `declared`, when given.
    GuardedRouter(http::Router& router, Authenticate authenticate,
                  std::optional<audit::AuditTrail> trail = std::nullopt, AccessTable* declared = nullptr);

    // A route anyone may call (health, sign-in); its handler sees no caller.
    GuardedRouter& open(http::Verb method, std::string_view pattern, http::Handler handler,
                        http::RouteOptions options = {});

    GuardedRouter& add(http::Verb method, std::string_view pattern, RoleSet roles, CallerHandler handler,
                       http::RouteOptions options = {});
    GuardedRouter& add(http::Verb method, std::string_view pattern, RoleSet roles, CallerHandler handler,
                       const audit::Audited& audited, http::RouteOptions options = {});

    GuardedRouter& get(std::string_view pattern, RoleSet roles, CallerHandler handler,
                       http::RouteOptions options = {}) {
        return add(http::Verb::get, pattern, roles, std::move(handler), options);
    }
    GuardedRouter& post(std::string_view pattern, RoleSet roles, CallerHandler handler,
                        http::RouteOptions options = {}) {
        return add(http::Verb::post, pattern, roles, std::move(handler), options);
    }
    GuardedRouter& post(std::string_view pattern, RoleSet roles, CallerHandler handler,
                        const audit::Audited& audited, http::RouteOptions options = {}) {
        return add(http::Verb::post, pattern, roles, std::move(handler), audited, options);
    }
    GuardedRouter& put(std::string_view pattern, RoleSet roles, CallerHandler handler,
                       http::RouteOptions options = {}) {
        return add(http::Verb::put, pattern, roles, std::move(handler), options);
    }
    GuardedRouter& put(std::string_view pattern, RoleSet roles, CallerHandler handler,
                       const audit::Audited& audited, http::RouteOptions options = {}) {
        return add(http::Verb::put, pattern, roles, std::move(handler), audited, options);
    }
    GuardedRouter& patch(std::string_view pattern, RoleSet roles, CallerHandler handler,
                         http::RouteOptions options = {}) {
        return add(http::Verb::patch, pattern, roles, std::move(handler), options);
    }
    GuardedRouter& patch(std::string_view pattern, RoleSet roles, CallerHandler handler,
                         const audit::Audited& audited, http::RouteOptions options = {}) {
        return add(http::Verb::patch, pattern, roles, std::move(handler), audited, options);
    }
    GuardedRouter& del(std::string_view pattern, RoleSet roles, CallerHandler handler,
                       http::RouteOptions options = {}) {
        return add(http::Verb::delete_, pattern, roles, std::move(handler), options);
    }
    GuardedRouter& del(std::string_view pattern, RoleSet roles, CallerHandler handler,
                       const audit::Audited& audited, http::RouteOptions options = {}) {
        return add(http::Verb::delete_, pattern, roles, std::move(handler), audited, options);
    }

  private:
    http::Router& router_;
    Authenticate authenticate_;
    std::optional<audit::AuditTrail> trail_;
    AccessTable* declared_;
};

} // namespace corvana::server::auth
