// A tenant's language model over HTTP: the console sets its own key, address and model, reads
// them back without the key, switches its model off with an empty key, is refused an invalid
// address, and no agent or other tenant reaches any of it.
#include "accounts_fixture.hpp"
#include "llm/model_settings.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using nlohmann::json;

// Used both for the requests and for finding their audit entries, which are stored under the
// request path.
constexpr const char* config_path = "/api/admin/llm/config";
constexpr const char* own_key = "sk-tenant-own-5d1e9a";

// Adds helpers for this one route to the tenant fixture. Requests go through HTTP, while
// endpoint_of and audited read the server's store directly, to check what the responses do not
// reveal.
class LlmConfigTest : public TenantApiTest {
  protected:
    // The model that would answer for the tenant now.
    std::optional<llm::Endpoint> endpoint_of(auth::TenantId id) {
        // Asks the service inside a store read, because the API does not give the key back. The
        // result is empty when no model would answer for the tenant.
        return server.services().store.read(
            [&](store::Database& db) { return server.services().llm.endpoint(db, id); });
    }

    http::Response put(const json& body, const std::string& token) {
        return send(Verb::put, config_path, body, token);
    }
    json config(const std::string& token) { return get_json(config_path, token); }

    // The audit entries for the configuration, newest last.
    std::vector<std::pair<std::string, std::string>> audited() {
        // Filters on the path alone, so entries written by any tenant for this route are included,
        // and copies the columns out while the statement is on its row.
        return server.services().store.read([](store::Database& db) {
            store::Statement select{db, "SELECT module, detail FROM audit_logs WHERE path = ? ORDER BY id"};
            select.bind(1, std::string_view(config_path));
            std::vector<std::pair<std::string, std::string>> entries;
            while (select.step()) {
                entries.emplace_back(select.column_text(0), select.column_text(1));
            }
            return entries;
        });
    }
};

TEST_F(LlmConfigTest, ATenantWithoutItsOwnModelSeesThePlatformsDefault) {
    const auto shown = config(admin_token);
    EXPECT_EQ(shown["configured"], false);
    EXPECT_EQ(shown["api_key"], "");
    EXPECT_EQ(shown["base_url"], "");
    EXPECT_EQ(shown["model"], "");
    const auto& platform = shown["platform_default"];
    EXPECT_EQ(platform["configured"], false) << "the test server has no platform key";
    // The default address and model are reported even though the platform has no key and is
    // therefore not configured.
    EXPECT_EQ(platform["base_url"], std::string(llm::default_base_url));
    EXPECT_EQ(platform["model"], std::string(llm::default_model));
    EXPECT_FALSE(platform["provider"].get<std::string>().empty());
}

TEST_F(LlmConfigTest, TheKeyIsKeptButNeverShownAndAnEmptyKeySwitchesTheModelOff) {
    const auto set =
        put({{"api_key", own_key}, {"base_url", "https://llm.example.com/v1"}, {"model", "qwen-max"}},
            admin_token);
    ASSERT_EQ(set.result(), Status::ok) << set.body();
    // Compares the whole body, so an extra field, such as an echoed key, would fail.
    EXPECT_EQ(json_of(set), json({{"configured", true}}));

    auto shown = config(admin_token);
    EXPECT_EQ(shown["configured"], true);
    EXPECT_EQ(shown["api_key"], "");
    EXPECT_EQ(shown["base_url"], "https://llm.example.com/v1");
    EXPECT_EQ(shown["model"], "qwen-max");
    // Searching the serialized answer covers every field, not just api_key. The next check looks
    // in the raw body for the shorter "sk-tenant", so a key shown only in part, with its start
    // visible, would be caught too.
    EXPECT_EQ(shown.dump().find(own_key), std::string::npos);
    EXPECT_EQ(get_as(server, config_path, admin_token).body().find("sk-tenant"), std::string::npos);

    // The blank api_key above could also mean that the key was lost. This shows it was stored and
    // can be read back in full.
    const auto endpoint = endpoint_of(tenant);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->api_key, own_key) << "kept for the model's calls";
    EXPECT_EQ(endpoint->base_url, "https://llm.example.com/v1");

    // Address and model are the same as before, so the empty key alone accounts for the switch to
    // unconfigured.
    const auto off = put({{"api_key", ""}, {"base_url", "https://llm.example.com/v1"}, {"model", "qwen-max"}},
                         admin_token);
    ASSERT_EQ(off.result(), Status::ok) << off.body();
    EXPECT_EQ(json_of(off), json({{"configured", false}}));
    shown = config(admin_token);
    EXPECT_EQ(shown["configured"], false);
    EXPECT_EQ(endpoint_of(tenant), std::nullopt) << "the key is forgotten, no platform model";

    // A key alone: the address and model are left to the defaults.
    ASSERT_EQ(put({{"api_key", own_key}}, admin_token).result(), Status::ok);
    shown = config(admin_token);
    EXPECT_EQ(shown["configured"], true);
    EXPECT_EQ(shown["base_url"], "");
    EXPECT_EQ(shown["model"], "");

    // Three accepted puts came before this: the full form, the empty key and the key alone. The
    // reads in between must add nothing.
    const auto entries = audited();
    ASSERT_EQ(entries.size(), 3U) << "each change, and no read";
    for (const auto& [module, detail] : entries) {
        EXPECT_EQ(module, "settings");
        EXPECT_EQ(detail.find(own_key), std::string::npos) << detail;
    }
}

TEST_F(LlmConfigTest, AnInvalidFormIsRefusedAndChangesNothing) {
    // A valid configuration is stored first, so that the checks after the loop can tell an
    // untouched one from one that was overwritten or removed.
    ASSERT_EQ(put({{"api_key", own_key}, {"base_url", "https://llm.example.com/v1"}}, admin_token).result(),
              Status::ok);
    // Each body has one fault and is otherwise acceptable, so the refusal can be put down to that
    // field. The model name has 101 characters, and the non-text values are valid JSON of the
    // wrong type.
    const struct {
        const char* what;
        json body;
        const char* detail; // empty: any
    } cases[] = {
        {"an address without a scheme",
         {{"api_key", "k"}, {"base_url", "llm.example.com/v1"}},
         "接口地址须以 http:// 或 https:// 开头"},
        {"another scheme",
         {{"api_key", "k"}, {"base_url", "ftp://llm.example.com"}},
         "接口地址须以 http:// 或 https:// 开头"},
        {"a model of 101 characters", {{"api_key", "k"}, {"model", std::string(101, 'm')}}, ""},
        {"a key that is no text", {{"api_key", 42}}, ""},
        {"an address that is no text", {{"api_key", "k"}, {"base_url", json::array()}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto response = put(c.body, admin_token);
        EXPECT_EQ(response.result(), Status::bad_request) << response.body();
        // Reading detail as a string throws if it is missing or of another type, which fails the
        // test, so every refusal must carry a text.
        const auto detail = json_of(response)["detail"].get<std::string>();
        EXPECT_FALSE(detail.empty());
        if (*c.detail != '\0') {
            EXPECT_EQ(detail, c.detail);
        }
    }
    // Checked once after all the cases: a single refused form that had been saved, even partly,
    // would show up here in the address or the key.
    const auto shown = config(admin_token);
    EXPECT_EQ(shown["configured"], true);
    EXPECT_EQ(shown["base_url"], "https://llm.example.com/v1");
    EXPECT_EQ(endpoint_of(tenant)->api_key, own_key);
}

TEST_F(LlmConfigTest, OnlyTheTenantsAdministratorsReachIt) {
    // An agent is signed in but lacks the role and gets forbidden. An empty token identifies
    // nobody and gets unauthorized.
    EXPECT_EQ(get_as(server, config_path, agent_token).result(), Status::forbidden);
    EXPECT_EQ(put({{"api_key", "sk-agent"}}, agent_token).result(), Status::forbidden);
    EXPECT_EQ(get_as(server, config_path, "").result(), Status::unauthorized);
    EXPECT_EQ(put({{"api_key", "sk-nobody"}}, "").result(), Status::unauthorized);
    // Neither of the refused puts may have stored its key.
    EXPECT_EQ(config(admin_token)["configured"], false);

    // Another tenant's administrator sets and sees only its own tenant's model.
    ASSERT_EQ(put({{"api_key", own_key}, {"model", "own-model"}}, admin_token).result(), Status::ok);
    // An administrator of a newly made tenant has the right role, so what separates it from the
    // first tenant's model is the tenant alone.
    const auto outsider = accounts.sign_in(accounts.user(accounts.tenant(), auth::Role::admin));
    EXPECT_EQ(config(outsider)["configured"], false);
    // Switching off is the change that would do visible harm if it reached the wrong tenant. It
    // succeeds for the outsider, and the first tenant's model must still be there afterwards.
    ASSERT_EQ(put({{"api_key", ""}}, outsider).result(), Status::ok);
    EXPECT_EQ(config(admin_token)["configured"], true);
    EXPECT_EQ(config(admin_token)["model"], "own-model");
}

// The callback stores a model for one tenant and returns the path to query with the texts that
// would give that tenant's data away. Both texts are distinctive, so they would not turn up in an
// answer by chance.
TEST(LlmConfigIsolationTest, NoTenantReadsAnothersModel) {
    TestServer server;
    expect_tenant_isolation(server, [](TestServer& s, const TenantSide& a) {
        // The key is given as 64 hex digits, which make 32 bytes.
        const auto box = secrets::SecretBox::from_hex_key(std::string(64, 'c'));
        s.services().store.write([&](store::Database& db) {
            llm::put_tenant_model(db, a.tenant, "sk-a", "https://jiafang-llm.example.com/v1", "jiafang-model",
                                  box, 0);
        });
        return Exposure{config_path, {"jiafang-llm.example.com", "jiafang-model"}};
    });
}

} // namespace
} // namespace corvana::server::testing
