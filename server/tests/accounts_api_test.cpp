// Sign-in, tokens, the caller's profile and password, and the throttling of failed sign-ins.
#include "accounts_fixture.hpp"
#include "auth/random.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace corvana::server::testing {
namespace {

using auth::Role;
using http::Field;
using http::Status;
using nlohmann::json;

// Shared by the missing, forged and expired token cases, so these tests also pin that the answer
// does not tell a caller which of the three it was.
constexpr const char* signed_out = "登录已失效，请重新登录";

// The nested pairs become a JSON object because each inner list has two elements and starts with a
// string. Empty strings are kept as values, so an empty password reaches the server as "" and not
// as a missing field.
json login_body(std::string_view username, std::string_view password) {
    return {{"username", username}, {"password", password}};
}

// Every server here runs on a clock that only the test moves.
class AccountsApiTest : public ApiTest {
  protected:
    using Configure = void (*)(ServiceOptions&);

    // Options have to be settled here, because the base class starts from them and a later change
    // in a test body would come too late. A plain function pointer is enough: the derived fixtures
    // pass lambdas that capture nothing, and these convert to it.
    explicit AccountsApiTest(Configure configure = nullptr) : ApiTest(TestTime::manual, options(configure)) {}

    // Static because it runs while the arguments for the base constructor are evaluated, when no
    // member of the fixture exists yet. A null configure leaves the default service options
    // untouched.
    static TestServerOptions options(Configure configure) {
        TestServerOptions options;
        if (configure != nullptr) {
            configure(options.services);
        }
        return options;
    }
};

TEST_F(AccountsApiTest, SignInAnswersWithTokenRoleAndCompanyStatus) {
    const auto enabled = accounts.tenant("启用企业");
    const auto expired = accounts.tenant("过期企业", "expired");
    const auto admin = accounts.user(enabled, Role::admin);
    const auto agent = accounts.user(enabled, Role::agent);
    const auto lapsed = accounts.user(expired, Role::admin);
    const auto root = accounts.superadmin();

    // The users are held by pointer, so they must outlive the table. The status is a json and not
    // a string because the superadmin, who belongs to no tenant, has to compare equal to JSON
    // null.
    struct Case {
        const TestUser* user;
        json company_status;
    };
    // The expired tenant's administrator is expected to sign in like the others. The expiry shows
    // up in company_status and does not turn into a refusal.
    const Case cases[] = {{&admin, "enabled"}, {&agent, "enabled"}, {&lapsed, "expired"}, {&root, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user->username);
        const auto response = post_json(server, "/api/login", login_body(c.user->username, c.user->password));
        // An ASSERT, since the lines below read fields that only a successful answer carries. It
        // ends the whole test, not just this case.
        ASSERT_EQ(response.result(), Status::ok) << response.body();
        const auto body = json_of(response);
        EXPECT_EQ(body["role"], auth::to_string(c.user->role));
        EXPECT_EQ(body["nickname"], c.user->nickname);
        EXPECT_EQ(body["company_status"], c.company_status);
        const auto token = body["token"].get<std::string>();
        // Sixty-four hexadecimal digits spell 32 bytes. The next check also fixes the alphabet to
        // lower case, so the token can go into a header without escaping.
        EXPECT_EQ(token.size(), 64U);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(get_as(server, "/api/profile/me", token).result(), Status::ok);
    }
}

TEST_F(AccountsApiTest, WrongCredentialsAre400NeverA401) {
    // The web client signs out on any 401, so a failed sign-in must not answer one.
    const auto user = accounts.user(accounts.tenant(), Role::agent, "li.lei");
    struct Case {
        const char* name;
        std::string username;
        std::string password;
        const char* detail;
    };
    // A wrong password and an unknown account share one text, so the answer does not reveal which
    // usernames exist. Usernames match by exact case and passwords keep their trailing space.
    // Empty input gets its own text, even when the other half is right.
    const Case cases[] = {
        {"wrong password", user.username, "not-the-password", "账号或密码错误"},
        {"unknown account", "han.meimei", user.password, "账号或密码错误"},
        {"account in other case", "LI.LEI", user.password, "账号或密码错误"},
        {"password not trimmed", user.username, user.password + " ", "账号或密码错误"},
        {"empty password", user.username, "", "请输入账号和密码"},
        {"empty account", "", user.password, "请输入账号和密码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = post_json(server, "/api/login", login_body(c.username, c.password));
        EXPECT_EQ(response.result(), Status::bad_request);
        // Comparing the whole body, not just the detail, makes the test fail if a refusal ever
        // gains an extra field.
        EXPECT_EQ(json_of(response), json({{"detail", c.detail}}));
    }
}

TEST_F(AccountsApiTest, MalformedBodiesAre400WithADetail) {
    const auto user = accounts.user(accounts.tenant(), Role::admin);
    const auto token = accounts.sign_in(user);
    struct Case {
        const char* target;
        std::string body;
        const char* detail;
    };
    // The rows follow the order in which a body can fail: it does not parse, it is not an object,
    // a field is absent, a field has the wrong type. An explicit null counts as absent, so a null
    // password gives the missing field text, while 42 or an array gives the wrong type text.
    const Case cases[] = {
        {"/api/login", "", "请求体不是有效的 JSON"},
        {"/api/login", "{\"username\": ", "请求体不是有效的 JSON"},
        {"/api/login", R"(["u", "p"])", "请求体应为 JSON 对象"},
        {"/api/login", R"("u:p")", "请求体应为 JSON 对象"},
        {"/api/login", R"({"password": "x"})", "缺少字段 username"},
        {"/api/login", R"({"username": "u", "password": null})", "缺少字段 password"},
        {"/api/login", R"({"username": 42, "password": "x"})", "字段 username 应为文本"},
        {"/api/login", R"({"username": "u", "password": ["x"]})", "字段 password 应为文本"},
        {"/api/profile/password", "{", "请求体不是有效的 JSON"},
        {"/api/profile/password", R"({"new_password": "abcdef"})", "缺少字段 old_password"},
        {"/api/profile/password", R"({"old_password": "x", "new_password": 123456})",
         "字段 new_password 应为文本"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.body);
        // Sent as raw text, because post_json serialises a json value and could not produce a
        // truncated body such as "{". The token goes along on every row: the password endpoint
        // needs a signed-in caller, or it would answer 401 before the body mattered.
        const auto response = server.request(
            http::Verb::post, c.target, c.body,
            {{Field::authorization, "Bearer " + token}, {Field::content_type, "application/json"}});
        EXPECT_EQ(response.result(), Status::bad_request);
        EXPECT_EQ(json_of(response), json({{"detail", c.detail}}));
    }
    // None of these was a real attempt at a password: the token still works.
    EXPECT_EQ(get_as(server, "/api/profile/me", token).result(), Status::ok);
}

TEST_F(AccountsApiTest, ProfileAndUsageDescribeTheCaller) {
    // An expired tenant on purpose: its administrator must still be able to sign in and read both
    // the profile and the usage.
    const auto tenant = accounts.tenant("示例科技", "expired");
    const auto admin = accounts.user(tenant, Role::admin);
    const auto root = accounts.superadmin();

    const auto mine = json_of(get_as(server, "/api/profile/me", accounts.sign_in(admin)));
    EXPECT_EQ(mine["id"], admin.id.value);
    EXPECT_EQ(mine["username"], admin.username);
    EXPECT_EQ(mine["nickname"], admin.nickname);
    EXPECT_EQ(mine["role"], "admin");
    EXPECT_EQ(mine["role_name"], "管理员");
    EXPECT_EQ(mine["tenant_id"], tenant.value);
    EXPECT_EQ(mine["company_name"], "示例科技");
    EXPECT_EQ(mine["company_status"], "expired");
    // Ten characters of date, the T, eight of time and six of offset add up to 25. A trailing Z in
    // place of the offset, or fractions of a second, would change the length.
    EXPECT_EQ(mine["created_at"].get<std::string>().size(), 25U); // 2025-03-01T09:30:00+08:00
    // Not null here because the sign-in that supplied the token ran first, as an argument of the
    // request above.
    EXPECT_TRUE(mine["last_login"].is_string());

    const auto platform = json_of(get_as(server, "/api/profile/me", accounts.sign_in(root)));
    EXPECT_EQ(platform["role_name"], "超级管理员");
    // Without a tenant these fields are JSON null, not empty strings or a zero id.
    EXPECT_EQ(platform["tenant_id"], nullptr);
    EXPECT_EQ(platform["company_name"], nullptr);

    // What the password-less administrator sign-in reads.
    struct Case {
        const TestUser* user;
        const char* status;
    };
    // For the superadmin the usage answer says "enabled", although the sign-in answer gives a null
    // company_status for the same kind of account. The two endpoints differ here, and a change
    // that unifies them would break one of the tests.
    for (const auto& c : {Case{&admin, "expired"}, Case{&root, "enabled"}}) {
        SCOPED_TRACE(c.user->username);
        const auto usage = json_of(get_as(server, "/api/billing/usage", accounts.sign_in(*c.user)));
        EXPECT_EQ(usage["role"], auth::to_string(c.user->role));
        EXPECT_EQ(usage["nickname"], c.user->nickname);
        EXPECT_EQ(usage["username"], c.user->username);
        EXPECT_EQ(usage["status"], c.status);
    }
}

TEST_F(AccountsApiTest, MissingUnknownOrForgedTokensAre401) {
    const auto user = accounts.user(accounts.tenant(), Role::admin);
    auto forged = accounts.sign_in(user);
    // Swaps the last digit for one that is certain to differ: 0 becomes 1, anything else becomes
    // 0. Length and alphabet stay valid, so the token cannot be refused for its shape, only for
    // not matching one that was issued.
    forged.back() = forged.back() == '0' ? '1' : '0';
    struct Case {
        const char* name;
        // Optional, so that sending no header at all stays distinct from sending one with an empty
        // token.
        std::optional<std::string> authorization;
    };
    const Case cases[] = {
        {"no header", std::nullopt},
        {"empty bearer", "Bearer "},
        {"other scheme", "Basic " + forged},
        {"unknown token", "Bearer no-such-token"},
        {"one character changed", "Bearer " + forged},
    };
    for (const auto& c : cases) {
        for (const auto* target : {"/api/profile/me", "/api/billing/usage"}) {
            SCOPED_TRACE(std::string(c.name) + " " + target);
            Headers headers;
            if (c.authorization) {
                headers.emplace_back(Field::authorization, *c.authorization);
            }
            const auto response = server.request(http::Verb::get, target, {}, headers);
            EXPECT_EQ(response.result(), Status::unauthorized);
            EXPECT_EQ(json_of(response), json({{"detail", signed_out}}));
        }
    }
}

TEST_F(AccountsApiTest, ChangingThePasswordRevokesEverySignIn) {
    const auto user = accounts.user(accounts.tenant(), Role::agent);
    const auto desk = accounts.sign_in(user);
    const auto browser = accounts.sign_in(user);
    // Authenticates with the desk token each time. The first change that succeeds revokes that
    // token, so this helper can succeed only once and the refusals have to be tried before it.
    const auto change = [&](std::string_view old_password, std::string_view new_password) {
        return post_json(server, "/api/profile/password",
                         {{"old_password", old_password}, {"new_password", new_password}}, bearer(desk));
    };

    struct Refusal {
        std::string old_password;
        std::string new_password;
        const char* detail;
    };
    // The first two rows pair a bad old password with an acceptable new one, and the last two do
    // the opposite, so each row has one reason to be refused. An empty old password is treated as
    // wrong, not as missing.
    const Refusal refusals[] = {
        {"wrong-old", "good-new-pass", "原密码错误"},
        {"", "good-new-pass", "原密码错误"},
        {user.password, "12345", "新密码至少 6 位"},
        {user.password, "密码密码密", "新密码至少 6 位"}, // five characters, fifteen bytes
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.new_password);
        const auto response = change(r.old_password, r.new_password);
        EXPECT_EQ(response.result(), Status::bad_request);
        EXPECT_EQ(json_of(response), json({{"detail", r.detail}}));
    }
    EXPECT_EQ(get_as(server, "/api/profile/me", desk).result(), Status::ok)
        << "a refused change revokes nothing";

    // Six characters in eighteen bytes, just long enough. Together with the five-character refusal
    // above, it pins the limit to characters and not to bytes.
    const auto changed = change(user.password, "密码密码密码");
    ASSERT_EQ(changed.result(), Status::ok) << changed.body();
    // The change hands back a new token, so the client that made it can carry on without signing
    // in again.
    const auto fresh = json_of(changed)["token"].get<std::string>();
    EXPECT_EQ(json_of(changed)["ok"], true);

    // The desk token made the request and is revoked all the same. Only the token returned by the
    // change survives.
    for (const auto& old : {desk, browser}) {
        EXPECT_EQ(get_as(server, "/api/profile/me", old).result(), Status::unauthorized);
    }
    EXPECT_EQ(get_as(server, "/api/profile/me", fresh).result(), Status::ok);
    // Both directions matter: the old password must stop working and the new one must start to, or
    // the change has only revoked tokens.
    EXPECT_EQ(post_json(server, "/api/login", login_body(user.username, user.password)).result(),
              Status::bad_request);
    EXPECT_EQ(post_json(server, "/api/login", login_body(user.username, "密码密码密码")).result(),
              Status::ok);
}

TEST_F(AccountsApiTest, StoresOnlyDigestsOfTokensAndPasswords) {
    const auto user = accounts.user(accounts.tenant(), Role::agent);
    const auto token = accounts.sign_in(user);
    // The lambda returns the two columns as a pair of values, so nothing taken from the statement
    // is used after the read has ended.
    const auto [stored_hash, password_hash] = server.services().store.read([&](store::Database& db) {
        // PostgreSQL's encode writes lower-case digits, hence the upper(). Both branches then
        // yield the upper-case text that the expected digest is built in below.
        const std::string hex = db.dialect() == store::Dialect::postgresql
                                    ? "upper(encode(t.token_hash, 'hex'))"
                                    : "hex(t.token_hash)";
        // The user signed in once, so the join has one token row to give and a single step is
        // enough.
        store::Statement select{db, "SELECT " + hex +
                                        ", u.password_hash FROM tokens t "
                                        "JOIN users u ON u.id = t.user_id WHERE u.id = ?"};
        select.bind(1, user.id.value);
        EXPECT_TRUE(select.step());
        return std::pair{select.column_text(0), select.column_text(1)};
    });
    const auto digest = auth::sha256(token);
    std::string expected;
    // Each byte becomes two digits, high half first: 0x4F gives "4" and then "F". The digest is
    // taken over the token's text as the client holds it, not over the bytes its digits stand for.
    for (const auto byte : digest) {
        static constexpr char hex[] = "0123456789ABCDEF";
        expected += hex[byte >> 4];
        expected += hex[byte & 15];
    }
    EXPECT_EQ(stored_hash, expected);
    // Only the scheme's prefix can be compared, because an Argon2 hash includes a salt and the
    // full text cannot be predicted from the password.
    EXPECT_TRUE(password_hash.starts_with("$argon2id$")) << password_hash;

    // Stopped first, so the files are not being written while they are searched. No request can
    // follow in this test.
    server.stop();
    // Looks through the raw bytes of the files in the data directory, whatever their format, so a
    // secret that reached a log or a side file of the database would be found as well as one in a
    // table.
    for (const auto& file : std::filesystem::directory_iterator(server.data_dir())) {
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str().find(token), std::string::npos) << file.path();
        EXPECT_EQ(bytes.str().find(user.password), std::string::npos) << file.path();
    }
}

class TokenLifetimeTest : public AccountsApiTest {
  protected:
    // Small values, so that the tests reach both limits in a few steps: one hour of lifetime and
    // three live tokens for each user.
    TokenLifetimeTest()
        : AccountsApiTest([](ServiceOptions& options) {
              options.accounts.token_ttl = std::chrono::hours(1);
              options.accounts.tokens_per_user = 3;
          }) {}
};

TEST_F(TokenLifetimeTest, TokenExpiresAfterItsLifetime) {
    const auto user = accounts.user(accounts.tenant(), Role::agent);
    const auto token = accounts.sign_in(user);
    clock.advance(std::chrono::minutes(59));
    EXPECT_EQ(get_as(server, "/api/profile/me", token).result(), Status::ok);
    // Now exactly 60 minutes old, and already refused: the lifetime excludes its last instant. The
    // request at minute 59 did not renew the token either, or it would still be accepted here.
    clock.advance(std::chrono::minutes(1));
    const auto response = get_as(server, "/api/billing/usage", token);
    EXPECT_EQ(response.result(), Status::unauthorized);
    EXPECT_EQ(json_of(response), json({{"detail", signed_out}}));
    // Only the token has ended. The account can sign in again at once.
    EXPECT_EQ(get_as(server, "/api/profile/me", accounts.sign_in(user)).result(), Status::ok);
}

TEST_F(TokenLifetimeTest, KeepsOnlyTheNewestSignInsOfAUser) {
    const auto user = accounts.user(accounts.tenant(), Role::agent);
    std::vector<std::string> tokens;
    // The clock stands still through all five sign-ins, so the time of issue alone cannot tell the
    // newest from the oldest.
    for (int i = 0; i < 5; ++i) {
        tokens.push_back(accounts.sign_in(user));
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        // Five sign-ins against a limit of three push out 5 - 3 = 2 tokens, the oldest ones at
        // indexes 0 and 1. The sign-ins beyond the limit succeed and older tokens give way to
        // them.
        EXPECT_EQ(get_as(server, "/api/profile/me", tokens[i]).result(),
                  i < 2 ? Status::unauthorized : Status::ok);
    }
}

class ThrottleTest : public AccountsApiTest {
  protected:
    // The account limit is lower than the address limit, so three failures for one account leave
    // the address at three of six. That lets a test see the account being blocked while its
    // address is still open.
    ThrottleTest()
        : AccountsApiTest([](ServiceOptions& options) {
              options.accounts.throttle.per_account = 3;
              options.accounts.throttle.per_address = 6;
              options.accounts.throttle.window = std::chrono::minutes(15);
          }) {}

    // Returns the raw response and expects nothing of it, unlike the sign_in of the accounts
    // fixture, because refusals are what these tests look at. The source address can be chosen,
    // since failures are also counted by address.
    http::Response sign_in(const TestUser& user, std::string_view password,
                           std::string_view from = "127.0.0.1") {
        return send_json(server, http::Verb::post, "/api/login", login_body(user.username, password), "",
                         from);
    }

    // Retry-After is compared as whole seconds in text: a wait of 12 minutes must read "720".
    // Callers may pass minutes, which convert to seconds without loss.
    static void expect_throttled(const http::Response& response, std::chrono::seconds retry_after) {
        EXPECT_EQ(response.result(), Status::too_many_requests);
        EXPECT_EQ(json_of(response), json({{"detail", "登录失败次数过多，请稍后再试"}}));
        EXPECT_EQ(response[Field::retry_after], std::to_string(retry_after.count()));
    }
};

TEST_F(ThrottleTest, TooManyFailuresForOneAccountWaitOutTheWindow) {
    const auto user = accounts.user(accounts.tenant(), Role::agent);
    const auto bystander = accounts.user(accounts.tenant(), Role::agent);
    // Failures fall at minutes 0, 1 and 2, and the loop leaves the clock at 3. The third failure
    // is still answered with 400; the block begins with the attempt after it. The first failure is
    // then 3 minutes old, which leaves 15 - 3 = 12 to wait.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sign_in(user, "guess").result(), Status::bad_request);
        clock.advance(std::chrono::minutes(1));
    }
    // Even the right password waits, from any address, until the first failure is 15 minutes old.
    expect_throttled(sign_in(user, user.password), std::chrono::minutes(12));
    expect_throttled(sign_in(user, user.password, "127.0.0.2"), std::chrono::minutes(12));
    // Same address as the three failures, which stay below its limit of six, so only the guessed
    // account is held up.
    EXPECT_EQ(sign_in(bystander, bystander.password).result(), Status::ok);

    // Minute 14, with one minute left. The refused attempts at minute 3 have not lengthened the
    // wait, so a client that keeps retrying cannot lock the account for longer.
    clock.advance(std::chrono::minutes(11));
    expect_throttled(sign_in(user, user.password), std::chrono::minutes(1));
    // At minute 15 the first failure has aged out and the account opens again, although the other
    // two are only 14 and 13 minutes old.
    clock.advance(std::chrono::minutes(1));
    EXPECT_EQ(sign_in(user, user.password).result(), Status::ok);
}

TEST_F(ThrottleTest, SuccessForgetsTheAccountsFailures) {
    const auto user = accounts.user(accounts.tenant(), Role::agent);
    // Without the reset, the second round's failures would reach the limit of three.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(sign_in(user, "guess").result(), Status::bad_request);
        EXPECT_EQ(sign_in(user, "guess").result(), Status::bad_request);
        // Clears the two failures of this round. Otherwise the first guess of round two would be
        // the third failure, and the guess after it would get 429. Four failures in all stay below
        // the address limit of six, so that limit cannot interfere.
        EXPECT_EQ(sign_in(user, user.password).result(), Status::ok);
    }
}

TEST_F(ThrottleTest, TooManyFailuresFromOneAddressBlockOnlyThatAddress) {
    const auto user = accounts.user(accounts.tenant(), Role::agent);
    for (int i = 0; i < 6; ++i) {
        // These accounts are never created; only the username is used. Each name fails once, so no
        // account comes near its own limit of three, and the test shows that unknown usernames
        // count against the address too.
        const TestUser stranger{{}, std::nullopt, "nobody" + std::to_string(i), "x", Role::agent, ""};
        EXPECT_EQ(sign_in(stranger, "guess", "127.0.0.3").result(), Status::bad_request);
    }
    // The clock has not moved since the first failure, so the full window of 15 minutes, or 900
    // seconds, remains. The user has no failures of their own and is refused for the address
    // alone.
    expect_throttled(sign_in(user, user.password, "127.0.0.3"), std::chrono::minutes(15));
    EXPECT_EQ(sign_in(user, user.password, "127.0.0.4").result(), Status::ok);
    clock.advance(std::chrono::minutes(15));
    EXPECT_EQ(sign_in(user, user.password, "127.0.0.3").result(), Status::ok);
}

} // namespace
} // namespace corvana::server::testing
