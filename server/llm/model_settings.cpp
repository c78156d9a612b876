/*
 * Stores a tenant's model choice as three separate settings and derives from them the endpoint
 * that serves the tenant. The key is the switch: its presence alone makes the tenant count as
 * configured, while address and model only refine the choice. Saving checks the form and seals the
 * key; choosing an endpoint opens the key and fills the gaps from the platform's model and then
 * the defaults.
 */
#include "llm/model_settings.hpp"

#include "domain_error.hpp"
#include "form_rules.hpp"
#include "log.hpp"
#include "outbound/http_client.hpp"
#include "settings.hpp"
#include "tenancy/tenant_settings.hpp"
#include "utf8.hpp"

namespace corvana::server::llm {

namespace {

constexpr std::string_view api_key_setting = "llm.api_key";
constexpr std::string_view base_url_setting = "llm.base_url";
constexpr std::string_view model_setting = "llm.model";

constexpr std::size_t max_model_chars = 100;
constexpr std::size_t max_base_url_chars = 500;

// A stored value, or "" when the key is absent.
std::string setting_or_empty(store::Database& db, auth::TenantId tenant, std::string_view key) {
    return tenancy::find_setting(db, tenant, key).value_or("");
}

void put_or_remove(store::Database& db, auth::TenantId tenant, std::string_view key, std::string_view value,
                   std::int64_t now) {
    // Removing instead of storing "" keeps absence as the one sign of an unset value;
    // tenant_model() tests only whether the key setting exists.
    if (value.empty()) {
        tenancy::remove_setting(db, tenant, key);
    } else {
        tenancy::put_setting(db, tenant, key, value, now);
    }
}

void check_base_url(std::string_view base_url) {
    const auto refuse = [] { throw DomainError(Failure::invalid, "接口地址须以 http:// 或 https:// 开头"); };
    // Empty is allowed, because endpoint_for() then falls back to the platform's address.
    if (base_url.empty()) {
        return;
    }
    check_length(base_url, max_base_url_chars, "接口地址");
    try {
        // Called only for its exception, which becomes an error the administrator can read; the
        // parsed parts are not needed.
        outbound::parse_url(base_url);
    } catch (const outbound::OutboundError&) {
        refuse();
    }
}

std::string first_of(std::string_view own, std::string_view platform, std::string_view fallback) {
    return std::string(!own.empty() ? own : !platform.empty() ? platform : fallback);
}

} // namespace

PlatformModel platform_model(const Settings& settings) {
    // value_or() steps in only for absent settings. An address given as empty stays empty, and
    // configured() is then false even with a key.
    return {std::string(compatible_provider), settings.llm_base_url.value_or(std::string(default_base_url)),
            settings.llm_model.value_or(std::string(default_model)), settings.llm_api_key.value_or("")};
}

TenantModelView tenant_model(store::Database& db, auth::TenantId tenant) {
    // The key is looked up but not opened, so this view needs no secret box.
    return {tenancy::find_setting(db, tenant, api_key_setting).has_value(),
            setting_or_empty(db, tenant, base_url_setting), setting_or_empty(db, tenant, model_setting)};
}

bool put_tenant_model(store::Database& db, auth::TenantId tenant, std::string_view api_key,
                      std::string_view base_url, std::string_view model, const secrets::SecretBox& box,
                      std::int64_t now) {
    // Trimming comes first so that a key made of blanks counts as empty and switches the model
    // off.
    api_key = trim(api_key);
    base_url = trim(base_url);
    model = trim(model);
    // Both checks throw before the first write, so a refused form leaves the stored settings as
    // they were.
    check_base_url(base_url);
    check_length(model, max_model_chars, "模型名称");

    // An empty key is passed on unsealed, so that put_or_remove() sees it as empty and removes the
    // setting.
    put_or_remove(db, tenant, api_key_setting, api_key.empty() ? "" : box.seal(api_key), now);
    put_or_remove(db, tenant, base_url_setting, base_url, now);
    put_or_remove(db, tenant, model_setting, model, now);
    return !api_key.empty();
}

std::optional<Endpoint> endpoint_for(store::Database& db, auth::TenantId tenant,
                                     const PlatformModel& platform, const secrets::SecretBox& box) {
    if (const auto sealed = tenancy::find_setting(db, tenant, api_key_setting)) {
        if (auto key = box.open(*sealed)) {
            // Each gap is filled by itself: a tenant with a key and a model but no address gets
            // the platform's address with its own model.
            return Endpoint{
                std::string(compatible_provider),
                first_of(setting_or_empty(db, tenant, base_url_setting), platform.base_url, default_base_url),
                first_of(setting_or_empty(db, tenant, model_setting), platform.model, default_model),
                std::move(*key)};
        }
        // Sealed under another key: this node's secret key differs from the one that stored it.
        log::error("the model key of tenant " + std::to_string(tenant.value) +
                   " does not open under this server's secret key; using the platform's model");
    }
    // Reached when the tenant has no key or its key does not open. The platform's values are then
    // used together, with nothing taken from the tenant's settings.
    if (platform.configured()) {
        return Endpoint{platform.provider, platform.base_url, platform.model, platform.api_key};
    }
    return std::nullopt;
}

} // namespace corvana::server::llm
