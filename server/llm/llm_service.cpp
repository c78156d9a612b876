/*
 * Wraps the model settings rules in store access and supplies the current time. The two console
 * operations open their own read or write, while endpoint() works on the database its caller
 * already holds.
 */
#include "llm/llm_service.hpp"

#include <utility>

namespace corvana::server::llm {

LlmService::LlmService(store::Store& store, secrets::SecretBox box, PlatformModel platform, Clock clock)
    : store_(store), box_(std::move(box)), platform_(std::move(platform)), clock_(std::move(clock)) {}

TenantModelView LlmService::own_model(const auth::Caller& caller) {
    return store_.read([&](store::Database& db) { return tenant_model(db, caller.tenant()); });
}

bool LlmService::configure(const auth::Caller& caller, std::string_view api_key, std::string_view base_url,
                           std::string_view model) {
    // One time is taken for the whole call, so the settings it stores share it.
    const auto now = to_unix_seconds(clock_());
    return store_.write([&](store::Database& db) {
        return put_tenant_model(db, caller.tenant(), api_key, base_url, model, box_, now);
    });
}

std::optional<Endpoint> LlmService::endpoint(store::Database& db, auth::TenantId tenant) const {
    // Uses the same box that configure() seals with, which is what lets a stored key open again.
    return endpoint_for(db, tenant, platform_, box_);
}

} // namespace corvana::server::llm
