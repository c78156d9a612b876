// Who answers a visitor's text: the answering pipeline from sensitive words to the fallback; and that
// the knowledge it searches follows every change to the stored entries.
#include "accounts/account_store.hpp"
#include "chat/chat_store.hpp"
#include "chat/decision.hpp"
#include "chat/knowledge_base.hpp"
#include "store/store.hpp"
#include "test_database.hpp"

#include <gtest/gtest.h>

namespace corvana::server::testing {
namespace {

using chat::Decision;
using Kind = chat::Decision::Kind;

// The built-in rules exactly as a new tenant gets them, and a small knowledge base.
class DecisionTest : public ::testing::Test {
  protected:
    // The rules are read back from the store after the tenant's insert has finished, then kept in
    // memory. Tests may edit that vector in place: decide() passes a pointer to it, so a change
    // counts from the next call on and never reaches the database.
    DecisionTest() {
        tenant = store.write(
            [](store::Database& db) { return accounts::insert_tenant(db, "企业", "enabled", 1); });
        rules = store.read([this](store::Database& db) { return chat::load_transfer_rules(db, tenant); });
    }

    // The order matters: the store is opened with database.url(), and as members are destroyed in
    // reverse, it is gone before the database is.
    testing::TestDatabase database;
    store::Store store{database.url()};
    auth::TenantId tenant;
    std::vector<chat::TransferRule> rules;
    // The second field holds several phrasings of one question, a line for each. The ids are what
    // the tests compare to learn which entry answered.
    chat::KnowledgeIndex knowledge{{
        {1, "退货政策是什么\n怎么退货\n可以退货吗", "7 天无理由退货"},
        {2, "什么时候发货\n多久发货", "48 小时内发货"},
        {3, "可以开发票吗\nCan I get an invoice?", "支持电子发票"},
        {4, "运费多少\n包邮吗", "满 99 元包邮"},
    }};

    // The text through the pipeline with the rules and the global knowledge only.
    Decision decide(std::string_view text) const {
        // Inputs not set here keep their defaults. The expectations rely on those letting a text
        // through to the rules and the knowledge, with no bot and no flow in between.
        chat::PipelineInput input;
        input.text = text;
        input.channel = "web";
        input.rules = &rules;
        // The lookup gives the global index when no bot is asked for and null for a bot's id, so
        // an answer found here can come only from the global knowledge.
        return chat::decide(input,
                            [this](std::optional<std::int64_t> bot) { return bot ? nullptr : &knowledge; });
    }
};

TEST_F(DecisionTest, RulesThenKnowledgeThenTheModel) {
    struct Case {
        const char* text;
        Kind kind;
        const char* rule_type;     // for a transfer
        std::int64_t knowledge_id; // for an answer
    };
    // 怎么 alone must not match: 今天天气怎么样 shares it with entry 1 and still goes to the model.
    // Full-width letters are folded first, so ＩＮＶＯＩＣＥ finds the "invoice" of entry 3. Punctuation
    // alone also ends at the model, unlike the empty text in the pipeline test, which gets the
    // fallback.
    const Case cases[] = {
        {"我要转人工", Kind::transfer, "explicit_request", 0},
        {"人工客服在吗", Kind::transfer, "explicit_request", 0},
        {"你们这服务太差了我很生气！！！", Kind::transfer, "negative_emotion", 0},
        {"家里的电器冒烟了", Kind::transfer, "emergency_safety", 0},
        // Safety comes first by priority even when the visitor also complains or asks for a human.
        {"着火了！我要投诉，转人工", Kind::transfer, "emergency_safety", 0},
        // A rule beats knowledge that would match too.
        {"退货太差了，垃圾", Kind::transfer, "negative_emotion", 0},
        {"怎么退货", Kind::knowledge, nullptr, 1},
        {"我想退货，怎么操作？", Kind::knowledge, nullptr, 1},
        {"什么时候发货呀", Kind::knowledge, nullptr, 2},
        {"请问包邮吗", Kind::knowledge, nullptr, 4},
        {"ＩＮＶＯＩＣＥ", Kind::knowledge, nullptr, 3},
        {"今天天气怎么样", Kind::model, nullptr, 0},
        {"你好", Kind::model, nullptr, 0},
        {"？？？", Kind::model, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decision = decide(c.text);
        // This has to be an ASSERT: the checks below dereference rule or answer on the strength of
        // the kind, and must not run when it is wrong.
        ASSERT_EQ(decision.kind, c.kind);
        if (c.kind == Kind::transfer) {
            EXPECT_EQ(decision.rule->rule_type, c.rule_type);
            EXPECT_FALSE(decision.rule->keywords_hit.empty());
        }
        if (c.kind == Kind::knowledge) {
            EXPECT_EQ(decision.answer->id, c.knowledge_id);
        }
    }
}

TEST_F(DecisionTest, DisabledRulesAndThresholdsAreHonoured) {
    // The loop changes this test's own copy of the rules; the fixture is built anew for each test,
    // so the others still see the built-in values.
    for (auto& rule : rules) {
        if (rule.rule_type == "explicit_request") {
            rule.enabled = false;
        }
        if (rule.rule_type == "negative_emotion") {
            rule.threshold = 0.8; // keywords: 0.6 for one, 0.75 for two, more for three
        }
    }
    struct Case {
        const char* text;
        Kind kind;
    };
    // At the built-in threshold of 0.5 a single keyword's 0.6 would be enough to transfer. At 0.8,
    // 太差了 and 垃圾 together reach 0.75 and stay with the model, and 骗子 as the third keyword tips it
    // over. 转人工 goes to the model because its rule is switched off.
    const Case cases[] = {
        {"转人工", Kind::model},       {"太差了", Kind::model},
        {"太差了！！", Kind::model}, // emphasis adds a quarter: 0.65
        {"太差了，垃圾", Kind::model}, {"太差了，垃圾，骗子", Kind::transfer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decide(c.text).kind, c.kind);
    }
}

// The whole pipeline: sensitive words, who serves, the AI switch, rules, bot routing by channel,
// keyword, default and the page's choice, each bot's own knowledge, and what is left to the model.
TEST_F(DecisionTest, PipelineDecidesWhoAnswers) {
    // The fields are the id, the channels (none means every channel), the keywords, whether it is
    // a default, whether it is active, and a number that is higher the later the default was set.
    const std::vector<chat::BotRoute> bots{
        {1, {"web"}, {"发票"}, false, true, 0}, // after-sales, on the web, by keyword
        {2, {"douyin"}, {}, true, true, 1},     // the default on one channel
        {3, {}, {"退货"}, false, false, 0},     // inactive: takes no part
        {4, {}, {"会员"}, true, true, 2},       // every channel; the default set last
    };
    // The entry ids 91 and 92 lie outside the global 1 to 4, so the id of an answer also tells
    // which index was searched.
    const chat::KnowledgeIndex invoice_bot{{{91, "发票怎么开\n开票", "售后小王：下单后在订单页申请开票"}}};
    const chat::KnowledgeIndex douyin_bot{{{92, "直播间优惠\n直播福利", "直播间下单立减 10 元"}}};
    const chat::SensitiveMatcher sensitive{
        {{1, "违禁词", chat::SensitiveAction::block}, {2, "返现", chat::SensitiveAction::flag}}};
    // Bots 3 and 4 have no index and get null, so a text routed to bot 4 ends at the model. The
    // return type must be spelled out: &knowledge is a pointer to non-const here and the bots'
    // indexes are const, from which a lambda cannot deduce one type.
    const auto lookup = [&](std::optional<std::int64_t> bot) -> const chat::KnowledgeIndex* {
        if (!bot) {
            return &knowledge;
        }
        return *bot == 1 ? &invoice_bot : *bot == 2 ? &douyin_bot : nullptr;
    };

    struct Case {
        const char* name;
        const char* text;
        const char* channel;
        bool bot_serves;
        bool ai_enabled;
        // The page's choice. It is not bound to the bot's channels: bot 2 lists only douyin, yet
        // answers on web when named.
        std::optional<std::int64_t> named_bot;
        Kind kind;
        std::optional<std::int64_t> bot; // the bot that answers
        std::int64_t knowledge_id;
        std::vector<std::string> flagged;
    };
    // On douyin, bots 2 and 4 are both defaults; 4 carries the higher number (2 against 1) and
    // wins, so 直播间优惠 goes to the model although bot 2's knowledge has it. For 返现活动怎么参加 on web, bot
    // 1 lacks its keyword and bot 2 its channel, which leaves bot 4. With bot 2 named, 怎么退货 goes
    // to the model: global entry 1 is not consulted once a bot has taken the message.
    const Case cases[] = {
        {"a block word stops it", "这里有违禁词", "web", true, true, {}, Kind::blocked, {}, 0, {}},
        {"also while a human serves", "违禁词", "web", false, true, {}, Kind::blocked, {}, 0, {}},
        {"a human serves", "你好", "web", false, true, {}, Kind::human, {}, 0, {}},
        {"a flag word travels with it",
         "返现活动怎么参加",
         "web",
         true,
         true,
         {},
         Kind::model,
         4,
         0,
         {"返现"}},
        {"AI off hands every inquiry over", "怎么退货", "web", true, false, {}, Kind::ai_disabled, {}, 0, {}},
        {"AI off before the rules", "转人工", "web", true, false, {}, Kind::ai_disabled, {}, 0, {}},
        {"a rule before any bot",
         "发票太差了，垃圾，我要投诉",
         "web",
         true,
         true,
         {},
         Kind::transfer,
         {},
         0,
         {}},
        {"bot keyword on its channel", "发票怎么开", "web", true, true, {}, Kind::knowledge, 1, 91, {}},
        {"bot keyword off its channel: the default",
         "发票怎么开",
         "wecom",
         true,
         true,
         {},
         Kind::model,
         4,
         0,
         {}},
        {"channel default set last wins", "直播间优惠", "douyin", true, true, {}, Kind::model, 4, 0, {}},
        {"a bot searches its own knowledge only", "怎么退货", "web", true, true, 2, Kind::model, 2, 0, {}},
        {"the page's bot answers from its knowledge",
         "直播间优惠",
         "web",
         true,
         true,
         2,
         Kind::knowledge,
         2,
         92,
         {}},
        {"an inactive bot is ignored, also when named",
         "怎么退货",
         "miniapp",
         true,
         true,
         3,
         Kind::model,
         4,
         0,
         {}},
        {"an all-channel bot by keyword", "会员积分", "wecom", true, true, {}, Kind::model, 4, 0, {}},
        {"a message without text", "", "web", true, true, {}, Kind::fallback, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chat::PipelineInput input;
        input.text = c.text;
        input.channel = c.channel;
        input.bot_serves = c.bot_serves;
        input.ai_enabled = c.ai_enabled;
        input.sensitive = &sensitive;
        input.rules = &rules;
        input.bots = &bots;
        input.named_bot = c.named_bot;
        const auto decision = chat::decide(input, lookup);
        ASSERT_EQ(decision.kind, c.kind);
        // Compared in every case, so it also proves that blocked, human, transfer and fallback
        // decisions name no bot.
        EXPECT_EQ(decision.bot, c.bot);
        if (c.kind == Kind::knowledge) {
            EXPECT_EQ(decision.answer->id, c.knowledge_id);
        }
        // Flagged words are reported whatever the kind. A block word is not among them: the
        // blocked cases expect an empty list.
        EXPECT_EQ(decision.sensitive.flagged, c.flagged);
    }
}

// A published flow's answer comes after the transfer rules and before the bots and the knowledge;
// without one the message goes on.
TEST_F(DecisionTest, AFlowAnswersAfterTheRulesAndBeforeTheBots) {
    const chat::FlowAnswer flow{{"流程回复"}, false, {}, true, {}};
    // A flow result without replies. A non-null pointer is therefore not enough for Kind::flow;
    // the message has to go on as if no flow were there.
    const chat::FlowAnswer failed_runs_only{{}, false, {}, false, {}};
    // This bot would take 怎么退货 both by keyword and as the default, so the flow is shown to win
    // against a bot that really matches.
    const std::vector<chat::BotRoute> bots{{1, {"web"}, {"退货"}, true, true, 0}};
    struct Case {
        const char* name;
        const char* text;
        bool bot_serves;
        bool ai_enabled;
        const chat::FlowAnswer* flow;
        Kind kind;
    };
    const Case cases[] = {
        {"the flow before the knowledge", "怎么退货", true, true, &flow, Kind::flow},
        {"no flow answer: the knowledge", "怎么退货", true, true, nullptr, Kind::knowledge},
        {"only failed runs: the knowledge", "怎么退货", true, true, &failed_runs_only, Kind::knowledge},
        {"a transfer rule before the flow", "转人工", true, true, &flow, Kind::transfer},
        {"AI off before the flow", "怎么退货", true, false, &flow, Kind::ai_disabled},
        {"a human serves", "怎么退货", false, true, &flow, Kind::human},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chat::PipelineInput input;
        input.text = c.text;
        input.channel = "web";
        input.bot_serves = c.bot_serves;
        input.ai_enabled = c.ai_enabled;
        input.rules = &rules;
        input.bots = &bots;
        input.flow = c.flow;
        // The global index is returned for whichever bot is asked, so Kind::knowledge here says
        // nothing about whose knowledge answered.
        const auto decision = chat::decide(input, [this](std::optional<std::int64_t>) { return &knowledge; });
        EXPECT_EQ(decision.kind, c.kind);
    }
}

// Without any bot, the global knowledge answers on every channel.
TEST_F(DecisionTest, WithoutBotsTheGlobalKnowledgeAnswers) {
    // An empty list rather than a null pointer: having no bots must not leave the message without
    // knowledge to search.
    const std::vector<chat::BotRoute> none;
    for (const char* channel : {"web", "douyin", "wecom"}) {
        SCOPED_TRACE(channel);
        chat::PipelineInput input;
        input.text = "怎么退货";
        input.channel = channel;
        input.rules = &rules;
        input.bots = &none;
        // A lookup with a bot's id would get null, so entry 1 can be found only if decide() asks
        // without one.
        const auto decision = chat::decide(
            input, [this](std::optional<std::int64_t> bot) { return bot ? nullptr : &knowledge; });
        ASSERT_EQ(decision.kind, Kind::knowledge);
        EXPECT_EQ(decision.answer->id, 1);
        EXPECT_EQ(decision.bot, std::nullopt);
    }
}

// The built-in rules at their threshold of 0.5, on what visitors write.
TEST_F(DecisionTest, BuiltinRulesFireOnWhatTheyAreFor) {
    struct Case {
        const char* text;
        const char* rule_type; // nullptr: no rule fires
    };
    // The cases without a rule hold a keyword in a harmless setting: 人工 alone is a request, but
    // not inside 人工智能, and 不用 or 不 in front negates 转人工 and 生气.
    const Case cases[] = {
        {"转人工", "explicit_request"},
        {"人工", "explicit_request"},
        {"我要人工客服", "explicit_request"},
        {"你好，我的订单一直没有发货，能帮我转人工吗", "explicit_request"},
        {"人工智能是什么", nullptr},
        {"不用转人工了，谢谢", nullptr},
        {"你们这服务太差了我很生气！！！", "negative_emotion"},
        {"客服态度恶劣", "negative_emotion"},
        {"我不生气，就是问问", nullptr},
        {"这个产品不错，谢谢", nullptr},
        {"真的太失望了", "negative_emotion"}, // the sentiment lexicon, without a keyword of the rule
        {"着火了救命", "emergency_safety"},
        {"我家的热水器刚才好像漏电了，怎么办", "emergency_safety"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto hit = chat::match_transfer_rules(rules, c.text);
        // Checks presence first, as the comparison below needs a hit; on failure the message names
        // the rule that fired unexpectedly.
        ASSERT_EQ(hit.has_value(), c.rule_type != nullptr) << (hit ? hit->rule_type : "");
        if (hit) {
            EXPECT_EQ(hit->rule_type, c.rule_type);
        }
    }
}

TEST_F(DecisionTest, StoredKnowledgeChangesReachTheIndex) {
    // One KnowledgeBase serves the whole test. A new one after each change would read the entries
    // afresh and prove nothing about noticing changes.
    chat::KnowledgeBase base;
    const auto id = store.write([this](store::Database& db) {
        return chat::insert_knowledge(db, tenant, {"怎么开发票", "下单时填写抬头", "发票", "", std::nullopt},
                                      1);
    });
    const auto search = [&] {
        return store.read([&](store::Database& db) { return base.index(db, tenant)->best("开发票"); });
    };
    ASSERT_TRUE(search());
    EXPECT_EQ(search()->id, id);

    // The row is changed with plain SQL, not through a chat function, so the index has to learn of
    // it from the database.
    store.write([&](store::Database& db) {
        store::Statement disable{db, "UPDATE knowledge_items SET active = 0 WHERE id = ?"};
        disable.bind(1, id);
        disable.run();
    });
    EXPECT_FALSE(search()) << "a disabled entry still answers";

    // Switching the entry on again also changes its answer, so bringing back the earlier index
    // content would not pass.
    store.write([&](store::Database& db) {
        store::Statement enable{
            db, "UPDATE knowledge_items SET active = 1, answer = '电子发票 3 日内发出' WHERE id = ?"};
        enable.bind(1, id);
        enable.run();
    });
    ASSERT_TRUE(search());
    EXPECT_EQ(search()->answer, "电子发票 3 日内发出");

    // Counting a hit is not a change of the knowledge: no index has anything to read again.
    const auto revision = [&] {
        // Bound parameters are numbered from 1, result columns from 0.
        return store.read([&](store::Database& db) {
            store::Statement select{db, "SELECT revision FROM knowledge_revisions WHERE tenant_id = ?"};
            select.bind(1, tenant.value);
            select.step();
            return select.column_int(0);
        });
    };
    const auto before = revision();
    // If a hit moved the revision, answering from the knowledge would itself make the index out of
    // date.
    store.write([&](store::Database& db) { chat::count_knowledge_hit(db, id); });
    EXPECT_EQ(revision(), before);
}

TEST(MatchTermsTest, ChineseBigramsWithoutFunctionCharactersAndLatinWords) {
    struct Case {
        const char* text;
        std::vector<std::string> terms;
    };
    const Case cases[] = {
        {"怎么退货", {"退货"}},
        {"什么时候发货", {"时候", "候发", "发货"}},
        {"iPhone 15 怎么退货？", {"iphone", "15", "退货"}},
        {"Ｃａｎ I get an INVOICE", {"get", "invoice"}},
        {"好", {"好"}},
        {"的吗呢", {}},
        {"\xff\xfe退货", {"退货"}}, // malformed bytes separate, never crash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Vectors compare element by element, so the terms must also come in the order of the
        // text.
        EXPECT_EQ(chat::match_terms(c.text), c.terms);
    }
}

} // namespace
} // namespace corvana::server::testing
