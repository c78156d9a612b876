/*
 * Exposes the tenant's model settings to its administrators by passing each request to LlmService
 * and shaping the result as JSON. The handlers keep a reference to the service, so it must outlive
 * the router. Only the PUT changes anything, and only it carries an audit mark.
 */
#include "llm/llm_routes.hpp"

#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::llm {

void add_llm_routes(auth::GuardedRouter& routes, LlmService& service) {
    using auth::Caller;
    using http::RequestContext;
    using nlohmann::json;
    const auto admin = auth::roles::tenant_admin;

    routes.get("/api/admin/llm/config", admin, [&service](const RequestContext&, const Caller& caller) {
        const auto own = service.own_model(caller);
        const auto& platform = service.platform();
        // The key field is a constant empty text. The tenant's address and model may be filled
        // while "configured" is false, since they are stored apart from the key.
        return http::json_response(http::Status::ok, {{"configured", own.configured},
                                                      {"api_key", ""},
                                                      {"base_url", own.base_url},
                                                      {"model", own.model},
                                                      {"platform_default",
                                                       {{"configured", platform.configured()},
                                                        {"provider", platform.provider},
                                                        {"base_url", platform.base_url},
                                                        {"model", platform.model}}}});
    });

    routes.put(
        "/api/admin/llm/config", admin,
        [&service](const RequestContext& request, const Caller& caller) {
            // A PUT replaces all three values. Sending a new model with an empty key therefore
            // also drops the stored key.
            const auto body = request.json_object();
            const auto configured =
                service.configure(caller, http::text_or_empty(body, "api_key"),
                                  http::text_or_empty(body, "base_url"), http::text_or_empty(body, "model"));
            // True means that a key is stored, not that it works: the provider is not contacted
            // here.
            return http::json_response(http::Status::ok, {{"configured", configured}});
        },
        audit::Audited{"settings"});
}

} // namespace corvana::server::llm
