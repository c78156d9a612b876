// The language model settings of the console and the engine's way to the model that serves a
// tenant. The service owns the transactions and the clock; the rules are in model_settings.hpp.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "llm/model_settings.hpp"
#include "secrets/secret_box.hpp"
#include "store/store.hpp"

#include <optional>
#include <string_view>

namespace corvana::server::llm {

class LlmService {
  public:
    LlmService(store::Store& store, secrets::SecretBox box, PlatformModel platform, Clock clock);

    // The caller's tenant's own model, without its key.
    TenantModelView own_model(const auth::Caller& caller);
    // See put_tenant_model; whether the tenant now has its own model.
    bool configure(const auth::Caller& caller, std::string_view api_key, std::string_view base_url,
                   std::string_view model);

    // The model that answers for the tenant, if any (see endpoint_for); inside the caller's hold on
    // the store.
    std::optional<Endpoint> endpoint(store::Database& db, auth::TenantId tenant) const;

    const PlatformModel& platform() const { return platform_; }

  private:
    store::Store& store_;
    secrets::SecretBox box_;
    PlatformModel platform_;
    Clock clock_;
};

} // namespace corvana::server::llm
