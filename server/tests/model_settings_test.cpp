// Which model serves a tenant: its own sealed key with its address and model, the platform's
// defaults filling what it left out, the platform's model when it has none, and nothing at all.
#include "accounts/account_store.hpp"
#include "domain_error.hpp"
#include "llm/model_settings.hpp"
#include "settings.hpp"
#include "store/store.hpp"
#include "tenancy/tenant_settings.hpp"
#include "test_database.hpp"

#include <gtest/gtest.h>

namespace corvana::server::llm {
namespace {

using auth::TenantId;

// Each test writes a tenant's model settings with put, then reads them back two ways: view gives
// what the tenant itself stored, while endpoint gives the merged result that would answer a
// request. The fixture is built anew for each test with a store and two tenants, so a test can
// check that one tenant's key does not serve the other. put seals with this box unless it is
// handed another, but endpoint opens with this one, which lets a test produce a key that cannot be
// opened. The platform's own settings are checked separately, without the fixture.
const secrets::SecretBox box = secrets::SecretBox::from_hex_key(std::string(64, '1'));

// Address, model and key all differ from the own values the tests store for a tenant, so an
// expected string shows which side a piece came from.
PlatformModel platform_with_key() {
    return {"平台", "https://platform.example.com/v1", "platform-model", "sk-platform"};
}

class ModelSettingsTest : public ::testing::Test {
  protected:
    // store.write hands back what the lambda returns, which is how the new tenant's id gets out of
    // the write.
    TenantId new_tenant(std::string_view name) {
        return store.write(
            [&](store::Database& db) { return accounts::insert_tenant(db, name, "enabled", 0); });
    }
    // Gives true when a key was stored and false when an empty key cleared it; an invalid address
    // or model leaves as a DomainError instead. The empty defaults mean that the tenant names no
    // address or model of its own. Pass another box to seal under a key that endpoint cannot open.
    bool put(TenantId on, std::string_view key, std::string_view base_url = "", std::string_view model = "",
             const secrets::SecretBox& with = box) {
        return store.write(
            [&](store::Database& db) { return put_tenant_model(db, on, key, base_url, model, with, 100); });
    }
    // No SecretBox is handed over here, unlike in endpoint: the view reports whether a key is set,
    // not the key.
    TenantModelView view(TenantId of) {
        return store.read([&](store::Database& db) { return tenant_model(db, of); });
    }
    // Opens with box whatever put sealed with. The result is nullopt when neither the tenant nor
    // the platform has a key to use.
    std::optional<Endpoint> endpoint(TenantId of, const PlatformModel& platform) {
        return store.read([&](store::Database& db) { return endpoint_for(db, of, platform, box); });
    }

    // The order of these members matters: the store needs the database's URL, and new_tenant
    // writes through the store, so the tenants come last. Destruction runs in reverse, so the
    // store goes before its database.
    testing::TestDatabase database;
    store::Store store{database.url()};
    TenantId tenant = new_tenant("甲");
    TenantId other = new_tenant("乙");
};

// The key alone decides configured(): an address without a key is kept in base_url but leaves it
// false. Address and model are filled separately, each from its own setting or its own default.
TEST(PlatformModelTest, TheSettingsNameItAndTheKeyMakesItConfigured) {
    const struct {
        const char* name;
        Settings settings;
        bool configured;
        std::string base_url;
        std::string model;
    } cases[] = {
        {"nothing given", Settings{}, false, std::string(default_base_url), std::string(default_model)},
        {"a key only",
         [] {
             Settings s;
             s.llm_api_key = "sk-platform";
             return s;
         }(),
         true, std::string(default_base_url), std::string(default_model)},
        {"everything",
         [] {
             Settings s;
             s.llm_api_key = "sk-platform";
             s.llm_base_url = "http://10.0.0.5:8000/v1";
             s.llm_model = "local-model";
             return s;
         }(),
         true, "http://10.0.0.5:8000/v1", "local-model"},
        {"an address without a key",
         [] {
             Settings s;
             s.llm_base_url = "http://10.0.0.5:8000/v1";
             return s;
         }(),
         false, "http://10.0.0.5:8000/v1", std::string(default_model)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto platform = platform_model(c.settings);
        EXPECT_EQ(platform.configured(), c.configured);
        EXPECT_EQ(platform.base_url, c.base_url);
        EXPECT_EQ(platform.model, c.model);
        EXPECT_EQ(platform.provider, compatible_provider);
    }
}

TEST_F(ModelSettingsTest, TheTenantsOwnModelFallsBackToThePlatformsPiecesThenTheDefaults) {
    // Has no key, so in the last case the key can only be the tenant's.
    const PlatformModel no_platform;
    const struct {
        const char* name;
        const char* base_url;
        const char* model;
        PlatformModel platform;
        std::string expected_url;
        std::string expected_model;
    } cases[] = {
        {"all its own", "https://own.example.com/v1", "own-model", platform_with_key(),
         "https://own.example.com/v1", "own-model"},
        {"the platform's address and model", "", "", platform_with_key(), "https://platform.example.com/v1",
         "platform-model"},
        {"its model at the platform's address", "", "own-model", platform_with_key(),
         "https://platform.example.com/v1", "own-model"},
        {"no platform: the defaults", "", "", no_platform, std::string(default_base_url),
         std::string(default_model)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(put(tenant, "  sk-own  ", c.base_url, c.model));
        const auto answering = endpoint(tenant, c.platform);
        ASSERT_TRUE(answering);
        EXPECT_EQ(answering->api_key, "sk-own") << "without the blanks around it";
        EXPECT_EQ(answering->base_url, c.expected_url);
        EXPECT_EQ(answering->model, c.expected_model);
        EXPECT_EQ(answering->provider, compatible_provider);

        // The view keeps what the tenant entered, not the merged result: in the second case
        // endpoint gives platform-model while the view still gives an empty model.
        const auto shown = view(tenant);
        EXPECT_TRUE(shown.configured);
        EXPECT_EQ(shown.base_url, c.base_url);
        EXPECT_EQ(shown.model, c.model);
    }
}

TEST_F(ModelSettingsTest, WithoutItsOwnKeyTheTenantGetsThePlatformsModelOrNone) {
    // With no key on either side the answer is nullopt, not an endpoint with an empty key.
    EXPECT_EQ(endpoint(tenant, PlatformModel{}), std::nullopt);
    EXPECT_EQ(endpoint(tenant, platform_with_key())->api_key, "sk-platform");

    ASSERT_TRUE(put(tenant, "sk-own", "https://own.example.com/v1", "own-model"));
    EXPECT_EQ(endpoint(other, platform_with_key())->api_key, "sk-platform")
        << "another tenant's key is its own";
    EXPECT_FALSE(view(other).configured);

    // An empty key switches the tenant's own model off and forgets the key.
    EXPECT_FALSE(put(tenant, "", "https://own.example.com/v1", "own-model"));
    EXPECT_FALSE(view(tenant).configured);
    EXPECT_EQ(endpoint(tenant, PlatformModel{}), std::nullopt);
    const auto answering = endpoint(tenant, platform_with_key());
    ASSERT_TRUE(answering);
    EXPECT_EQ(answering->api_key, "sk-platform");
    // The address sent along with the empty key must not be mixed in: the platform's key goes with
    // the platform's address, not to one the tenant chose.
    EXPECT_EQ(answering->base_url, "https://platform.example.com/v1");
    EXPECT_EQ(answering->provider, "平台");
}

TEST_F(ModelSettingsTest, TheKeyIsStoredSealedAndAnotherServerKeyCannotOpenIt) {
    ASSERT_TRUE(put(tenant, "sk-own-secret"));
    // Reads the raw setting past tenant_model and endpoint_for, since only the stored text can
    // show that the key was sealed.
    const auto stored =
        store.read([&](store::Database& db) { return tenancy::find_setting(db, tenant, "llm.api_key"); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("sk-own-secret"), std::string::npos);
    EXPECT_EQ(box.open(*stored), "sk-own-secret");

    // Sealed under another node's key: the platform answers, and the log says why.
    ASSERT_TRUE(put(tenant, "sk-own-secret", "", "", secrets::SecretBox::from_hex_key(std::string(64, '2'))));
    ::testing::internal::CaptureStderr();
    // box cannot open what the other box sealed, and endpoint must treat that like a missing key
    // rather than throw. The capture starts just before this call, so it holds what this call
    // logs.
    const auto answering = endpoint(tenant, platform_with_key());
    const auto logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answering);
    EXPECT_EQ(answering->api_key, "sk-platform");
    EXPECT_NE(logged.find("secret key"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("sk-own-secret"), std::string::npos) << logged;
}

TEST_F(ModelSettingsTest, AnInvalidAddressOrModelIsRefusedAndChangesNothing) {
    ASSERT_TRUE(put(tenant, "sk-own", "https://own.example.com/v1", "own-model"));
    const struct {
        const char* what;
        std::string base_url;
        std::string model;
        const char* message;
    } cases[] = {
        {"no scheme", "own.example.com/v1", "m", "接口地址须以 http:// 或 https:// 开头"},
        {"another scheme", "ftp://own.example.com", "m", "接口地址须以 http:// 或 https:// 开头"},
        {"no host", "https://", "m", "接口地址须以 http:// 或 https:// 开头"},
        {"blanks inside", "https://own.example.com/v 1", "m", "接口地址须以 http:// 或 https:// 开头"},
        {"a model of 101 characters", "", std::string(101, 'm'), "模型名称不能超过 100 个字符"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Must throw. If it returns, the case is marked as failed and the checks after the
            // catch still run.
            put(tenant, "sk-changed", c.base_url, c.model);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& refused) {
            EXPECT_EQ(refused.failure(), Failure::invalid);
            EXPECT_EQ(refused.message(), c.message);
        }
        // The platform passed here has no key, so the answer can only come from the tenant's row.
        // Finding sk-own and not sk-changed shows that a refused address or model leaves no
        // half-made change behind.
        const auto answering = endpoint(tenant, PlatformModel{});
        ASSERT_TRUE(answering);
        EXPECT_EQ(answering->api_key, "sk-own");
        EXPECT_EQ(answering->base_url, "https://own.example.com/v1");
    }
    EXPECT_TRUE(put(tenant, "sk-own", "http://10.0.0.5:8000/v1", std::string(100, 'm')))
        << "the limits themselves";
}

} // namespace
} // namespace corvana::server::llm
