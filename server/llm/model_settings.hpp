// Which language model serves a tenant: its own (an administrator enters a key, and optionally an
// address and a model), else the platform's, else none. The tenant's choice lives in its settings
// (llm.api_key sealed, llm.base_url, llm.model).
//
// Like the other store functions these run inside the caller's hold on the store.
#pragma once

#include "auth/caller.hpp"
#include "llm/chat_model.hpp"
#include "secrets/secret_box.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server {
struct Settings;
}

namespace corvana::server::llm {

inline constexpr std::string_view default_base_url = "https://dashscope.aliyuncs.com/compatible-mode/v1";
inline constexpr std::string_view default_model = "qwen-plus";
// How an OpenAI-compatible service is named to administrators.
inline constexpr std::string_view compatible_provider = "OpenAI 兼容";

// The platform's default model: server settings --llm-base-url, --llm-model and the environment
// variable CORVANA_LLM_API_KEY; none by default.
struct PlatformModel {
    std::string provider{compatible_provider};
    std::string base_url{default_base_url};
    std::string model{default_model};
    std::string api_key;
    bool configured() const { return !base_url.empty() && !model.empty() && !api_key.empty(); }
};

// The platform model the settings name: their address and model, else the defaults above; configured
// only when the settings hold a key.
PlatformModel platform_model(const Settings& settings);

// What an administrator sees of the tenant's own model (never its key).
struct TenantModelView {
    bool configured = false;
    std::string base_url;
    std::string model;
};

TenantModelView tenant_model(store::Database& db, auth::TenantId tenant);

// An empty api_key switches the tenant's own model off (forgets the stored key); else the key is
// sealed and kept. The texts are taken without the blanks around them. base_url must be empty or an
// http(s) URL, model at most 100 characters: Failure::invalid otherwise. Returns whether the tenant
// now has its own model.
bool put_tenant_model(store::Database& db, auth::TenantId tenant, std::string_view api_key,
                      std::string_view base_url, std::string_view model, const secrets::SecretBox& box,
                      std::int64_t now);

// The endpoint that answers for the tenant: its own (base_url and model defaulting to the
// platform's, else to default_base_url and default_model) when it has a key that opens, else the
// platform's when configured, else nullopt.
std::optional<Endpoint> endpoint_for(store::Database& db, auth::TenantId tenant,
                                     const PlatformModel& platform, const secrets::SecretBox& box);

} // namespace corvana::server::llm
