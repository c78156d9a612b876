// Intents: the pieces of the recogniser (report arithmetic, folds, the model, keywords), the
// shipped templates as training data, and the console's endpoints from labelling to recognising
// with a trained model that outlives the server.
#include "accounts_fixture.hpp"
#include "intents/evaluation.hpp"
#include "intents/intent_model.hpp"
#include "intents/keyword_matcher.hpp"
#include "intents/templates.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace corvana::server::testing {
namespace {

using http::Status;
using http::Verb;
using intents::LabelledText;
using nlohmann::json;

TEST(IntentEvaluationTest, ReportsPerIntentMetricsAndTheirAverages) {
    // Truth a a a b b c; predicted a a b b -1 c: one a taken for b, one b not recognised.
    const auto report =
        intents::classification_report({"a", "b", "c"}, {0, 0, 0, 1, 1, 2}, {0, 0, 1, 1, -1, 2});
    // Four of the six positions agree: the first two a, the first b and the c. The -1 counts as a
    // wrong answer and is not left out of the total.
    EXPECT_DOUBLE_EQ(report.accuracy, 4.0 / 6);
    EXPECT_EQ(report.sample_count, 6);
    ASSERT_EQ(report.rows.size(), 3U);
    struct Row {
        const char* name;
        double precision;
        double recall;
        double f1;
        std::int64_t support;
    };
    // For a, both predictions are right (precision 1) but one of three is missed (recall 2/3), so
    // f1 is 2 * 1 * 2/3 / (5/3) = 0.8. For b, one of two predictions is right and one of two texts
    // is found, so all three are 0.5.
    const Row expected[] = {{"a", 1.0, 2.0 / 3, 0.8, 3}, {"b", 0.5, 0.5, 0.5, 2}, {"c", 1.0, 1.0, 1.0, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        const auto& [name, metrics] = report.rows[i];
        EXPECT_EQ(name, expected[i].name);
        EXPECT_DOUBLE_EQ(metrics.precision, expected[i].precision);
        EXPECT_DOUBLE_EQ(metrics.recall, expected[i].recall);
        EXPECT_NEAR(metrics.f1, expected[i].f1, 1e-12);
        EXPECT_EQ(metrics.support, expected[i].support);
    }
    // The macro average gives each intent the same weight, (0.8 + 0.5 + 1.0) / 3, while the
    // weighted one counts each by its support: (2.4 + 1.0 + 1.0) / 6.
    EXPECT_NEAR(report.macro.f1, (0.8 + 0.5 + 1.0) / 3, 1e-12);
    EXPECT_NEAR(report.weighted.f1, (0.8 * 3 + 0.5 * 2 + 1.0) / 6, 1e-12);
    // Recall times support is the number of texts found for an intent: 2 + 1 + 1 = 4, over 6
    // texts, which is the accuracy again.
    EXPECT_NEAR(report.weighted.recall, report.accuracy, 1e-12) << "weighted recall is accuracy";
    EXPECT_EQ(report.macro.support, 6);

    const auto empty = intents::classification_report({"a"}, {0}, {-1});
    EXPECT_EQ(empty.rows[0].second.precision, 0) << "no predictions: 0, not a division by zero";
}

TEST(IntentEvaluationTest, FoldsSpreadEveryIntentEvenlyAndCoverEachTextOnce) {
    // 5, 7 and 5 texts, 17 in all, so neither 2 nor 5 divides the total. The smallest intents have
    // exactly 5 texts, just enough for one in each of 5 folds.
    const std::vector<int> labels{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
    for (const std::size_t k : {2U, 5U}) {
        SCOPED_TRACE(k);
        const auto folds = intents::stratified_folds(labels, k);
        ASSERT_EQ(folds.size(), k);
        // A multiset keeps repeats. Its size shows that the folds hold 17 entries, and the set
        // built from it below shows that these are 17 different ones; either check alone would
        // miss a text used twice in place of another.
        std::multiset<std::size_t> seen;
        for (const auto& fold : folds) {
            seen.insert(fold.begin(), fold.end());
            // Whole-number division: with 17 labels a fold has 8 or 9 texts for k = 2, and 3 or 4
            // for k = 5.
            EXPECT_GE(fold.size(), labels.size() / k);
            EXPECT_LE(fold.size(), labels.size() / k + 1);
            for (const int label : {0, 1, 2}) {
                const auto of_label =
                    std::ranges::count_if(fold, [&](std::size_t i) { return labels[i] == label; });
                EXPECT_GE(of_label, 1) << "label " << label;
            }
        }
        EXPECT_EQ(seen.size(), labels.size());
        EXPECT_EQ(std::set<std::size_t>(seen.begin(), seen.end()).size(), labels.size());
    }
    // Evaluation depends on this: a report made again on unchanged data must match the one made
    // during training.
    EXPECT_EQ(intents::stratified_folds(labels, 5), intents::stratified_folds(labels, 5)) << "repeatable";
}

// Every shipped template, as the training data of one tenant that imported only it.
struct TemplateData {
    std::string industry;
    std::vector<std::string> names;
    // The label of each text is the index of its intent in `names`, so the two lists must be built
    // together and never reordered apart.
    std::vector<LabelledText> samples;
};

std::vector<TemplateData> shipped_templates() {
    std::vector<TemplateData> sets;
    for (const auto& found : intents::intent_templates()) {
        TemplateData data{found.industry, {}, {}};
        for (const auto& intent : found.intents) {
            data.names.push_back(intent.name);
            for (const auto& sample : intent.samples) {
                // The name was pushed just before, so size() - 1 is its index: the samples of the
                // first intent get 0, those of the second 1.
                data.samples.push_back({static_cast<int>(data.names.size()) - 1, sample});
            }
        }
        sets.push_back(std::move(data));
    }
    return sets;
}

TEST(IntentModelTest, ShippedTemplatesAreVariedAndLearntWellAboveChance) {
    const auto sets = shipped_templates();
    ASSERT_EQ(sets.size(), 4U);
    for (const auto& data : sets) {
        SCOPED_TRACE(data.industry);
        EXPECT_GE(data.names.size(), 8U);
        for (std::size_t label = 0; label < data.names.size(); ++label) {
            // A set, so that a sentence repeated within an intent counts once; at least 15
            // different ones are required.
            std::set<std::string> texts;
            for (const auto& sample : data.samples) {
                if (sample.label == static_cast<int>(label)) {
                    texts.insert(sample.text);
                }
            }
            EXPECT_GE(texts.size(), 15U) << data.names[label];
        }
        // The callback is given the training part of a split and returns a predictor for the texts
        // held out, so the accuracy is measured on texts that model was not trained on.
        const auto report = intents::cross_validate(data.names, data.samples, [&](const auto& training) {
            // The predictor is used after this callback has returned, so it must own the model.
            // The shared pointer captured by value keeps the model alive and lets the predictor be
            // copied without copying the model.
            auto model = std::make_shared<const intents::IntentModel>(
                intents::IntentModel::train(data.names, training));
            return intents::Predictor([model](std::string_view text) { return model->guess(text).label; });
        });
        // With at least 8 intents in each template, guessing would be right at most one time in 8,
        // or 0.125.
        EXPECT_GE(report.accuracy, 0.8) << "chance is 1/" << data.names.size();
        EXPECT_EQ(report.sample_count, static_cast<std::int64_t>(data.samples.size()))
            << "each text tested exactly once";
    }
}

TEST(IntentModelTest, AStoredModelAnswersAsTheTrainedOneAndABrokenOneIsRefused) {
    const auto data = shipped_templates().front();
    const auto trained = intents::IntentModel::train(data.names, data.samples);
    const auto stored = trained.serialise();
    const auto restored = intents::IntentModel::deserialise(stored);
    EXPECT_EQ(restored.names(), data.names);
    // A plain question, one with full-width letters, and a sentence that fits no intent in
    // particular: the restored model must agree with the trained one on weak guesses too.
    for (const auto* text : {"我的快递到底到哪里了", "ＶＩＰ会员有优惠吗", "随便说点什么"}) {
        SCOPED_TRACE(text);
        const auto before = trained.guess(text);
        const auto after = restored.guess(text);
        EXPECT_EQ(after.label, before.label);
        // The label has to be identical, while the probability may differ slightly, within 1e-6.
        EXPECT_NEAR(after.probability, before.probability, 1e-6);
    }
    // Three kinds of damage: text that cannot be decoded, a model cut off halfway, and a valid
    // beginning with nothing after it. Each must throw and not yield a model that answers wrongly.
    for (const auto& broken : {std::string("not base64!"), stored.substr(0, stored.size() / 2),
                               std::string("Q1ZJTTE=") /* the magic alone */}) {
        EXPECT_ANY_THROW(intents::IntentModel::deserialise(broken));
    }
}

TEST(KeywordMatcherTest, TheLongestSampleFoundWinsAndCoverageSetsTheConfidence) {
    // The pairs are label and sample. 退款 is contained in 退款到账, so both can match one text; ＶＩＰ is
    // full-width, and ？！ has nothing left once punctuation is ignored.
    const intents::KeywordMatcher matcher{{{0, "退款"}, {1, "退款到账"}, {2, "ＶＩＰ"}, {3, "？！"}}};
    struct Case {
        const char* text;
        int label; // -1: no match
        double confidence;
    };
    // Confidence is 0.5 plus half the share of the text that the sample covers. 退款到账 covers 4 of 8
    // characters, giving 0.75. Punctuation and blanks are not counted: 申请退款，谢谢 has 6 characters,
    // so 退款 gives 0.5 + 2/6/2, about 0.67, and "vip 怎么开" also has 6, giving 0.75.
    const Case cases[] = {
        {"退款", 0, 1.0},
        {"我的退款到账了吗", 1, 0.5 + 4.0 / 8 / 2},
        {"申请退款，谢谢", 0, 0.5 + 2.0 / 6 / 2},
        {"vip 怎么开", 2, 0.5 + 3.0 / 6 / 2},
        {"退货", -1, 0},
        {"？！", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto match = matcher.match(c.text);
        // Texts without a match end here, before the optional is read. ？！ is among them although
        // it equals a sample: a sample of punctuation alone must match nothing.
        if (c.label < 0) {
            EXPECT_FALSE(match.has_value());
            continue;
        }
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->label, c.label);
        EXPECT_NEAR(match->confidence, c.confidence, 1e-9);
    }
}

class IntentsApiTest : public TenantApiTest {
  protected:
    json categories() { return get_json("/api/intents/categories", admin_token)["items"]; }

    // An unknown name marks the test as failed and returns 0, so the test goes on and its later
    // checks may fail as a consequence.
    std::int64_t category_id(std::string_view name) {
        for (const auto& category : categories()) {
            if (category["name"] == name) {
                return category["id"].get<std::int64_t>();
            }
        }
        ADD_FAILURE() << "no category " << name;
        return 0;
    }

    std::int64_t add_category(std::string_view name) {
        const auto response = post_as("/api/intents/categories", {{"name", name}}, admin_token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response)["id"].get<std::int64_t>();
    }

    // Returns the response unchecked, so the same helper serves both accepted samples and refused
    // ones.
    http::Response add_sample(std::int64_t intent, std::string_view text) {
        return post_as("/api/intents/samples", {{"intent_id", intent}, {"text", text}}, admin_token);
    }

    json apply(std::string_view industry) {
        const auto response = post_as("/api/intents/templates/apply", {{"industry", industry}}, admin_token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response);
    }

    // `on` names another server to ask in place of the fixture's own, with the same token; tests
    // use it for a second server on the same database.
    json recognize(std::string_view text, TestServer* on = nullptr) {
        const auto response = send_json(on != nullptr ? *on : server, Verb::post, "/api/intents/recognize",
                                        {{"text", text}}, admin_token);
        EXPECT_EQ(response.result(), Status::ok) << response.body();
        return json_of(response);
    }

    // Starts a training and answers the task once it has ended.
    json train(const json& body = {{"backend", "sklearn"}, {"epochs", 5}}) {
        const auto started = post_as("/api/intents/train", body, admin_token);
        EXPECT_EQ(started.result(), Status::ok) << started.body();
        const auto id = json_of(started)["task_id"].get<std::int64_t>();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // Training runs as a background task, so its state is polled. Anything but pending or
            // running counts as ended, failure included, and the caller has to check which it was.
            auto task = get_json("/api/tasks/" + std::to_string(id), admin_token);
            if (task["status"] != "pending" && task["status"] != "running") {
                return task;
            }
            // Checked after the status, so a task that ends in the last interval still counts.
            // After 60 seconds the unfinished task is returned with a failure recorded, so the
            // test cannot hang.
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "training did not end";
                return task;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // In the order the server wrote it.
    static nlohmann::ordered_json result_of(const json& task) {
        // The payload is a JSON text inside the JSON of the task, hence the second parse. The
        // ordered type keeps the keys as written; plain json would sort them, and a check on the
        // last row of the report would mean nothing.
        return nlohmann::ordered_json::parse(task["payload"].get<std::string>())["result"];
    }
};

TEST_F(IntentsApiTest, BuiltInIntentsAreThereAndNamesFollowTheRules) {
    std::vector<std::string> builtins;
    for (const auto& category : categories()) {
        EXPECT_TRUE(category["builtin"]);
        EXPECT_EQ(category["sample_count"], 0);
        builtins.push_back(category["name"]);
    }
    EXPECT_EQ(builtins, (std::vector<std::string>{"问候", "转人工", "投诉", "知识问答"}));
    // A second listing, after the one in the loop above has shown the built-in intents: still 4,
    // not 8.
    EXPECT_EQ(categories().size(), 4U) << "seeded once";

    struct Case {
        json name;
        Status status;
    };
    // The order matters, as accepted names stay. " 查订单 " is stored without its blanks, so 查订单 is
    // then a duplicate; 投诉 clashes with a built-in intent. 32 characters are accepted and 33 are
    // not, and 42 is refused for not being a string.
    const Case cases[] = {
        {"  ", Status::bad_request},        {std::string(33, 'x'), Status::bad_request},
        {std::string(32, 'x'), Status::ok}, {"投诉", Status::conflict},
        {" 查订单 ", Status::ok},           {"查订单", Status::conflict},
        {42, Status::bad_request},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.dump());
        EXPECT_EQ(post_as("/api/intents/categories", {{"name", c.name}}, admin_token).result(), c.status);
    }
    // The last entry is the last name accepted, and it was stored trimmed.
    const auto added = categories().back();
    EXPECT_EQ(added["name"], "查订单");
    EXPECT_FALSE(added["builtin"]);
}

TEST_F(IntentsApiTest, SamplesAreCheckedListedAndDeleted) {
    const auto intent = add_category("查订单");
    struct Case {
        std::int64_t intent;
        std::string text;
        Status status;
    };
    // Run in order: the text with blanks is stored trimmed, which makes the next one a duplicate.
    // Duplicates are judged within an intent, so 问候 may hold the same sentence.
    const Case cases[] = {
        {intent, "  ", Status::bad_request},
        {intent, std::string(201, 'x'), Status::bad_request},
        {intent + 1000, "查一下订单", Status::not_found},
        {intent, " 查一下订单 ", Status::ok},
        {intent, "查一下订单", Status::conflict},
        {category_id("问候"), "查一下订单", Status::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(add_sample(c.intent, c.text).result(), c.status);
    }
    const auto samples =
        get_json("/api/intents/samples?intent_id=" + std::to_string(intent), admin_token)["items"];
    // Only one of the five attempts on this intent, or on an id derived from it, was accepted. The
    // copy under 问候 must not be listed here.
    ASSERT_EQ(samples.size(), 1U);
    EXPECT_EQ(samples[0]["text"], "查一下订单");
    EXPECT_EQ(samples[0]["intent_id"], intent);
    EXPECT_EQ(get_as(server, "/api/intents/samples?intent_id=99999", admin_token).result(),
              Status::not_found);
    // Leaving the intent out is treated like naming one that does not exist; it does not list the
    // samples of all intents.
    EXPECT_EQ(get_as(server, "/api/intents/samples", admin_token).result(), Status::not_found);

    const auto path = "/api/intents/samples/" + samples[0]["id"].dump();
    EXPECT_EQ(send(Verb::delete_, path, nullptr, admin_token).result(), Status::ok);
    // The second deletion finds nothing and says so. The count of the intent, checked next, has to
    // drop back to 0.
    EXPECT_EQ(send(Verb::delete_, path, nullptr, admin_token).result(), Status::not_found);
    EXPECT_EQ(categories().back()["sample_count"], 0);
}

TEST_F(IntentsApiTest, ATemplateAddsWhatIsMissingOnceAndSaysWhatItCreated) {
    const auto listed = get_json("/api/intents/templates", admin_token)["items"];
    ASSERT_EQ(listed.size(), 4U);
    std::set<std::string> industries;
    for (const auto& item : listed) {
        industries.insert(item["industry"]);
        EXPECT_FALSE(item["imported"]);
        EXPECT_EQ(item["imported_intents"], json::array());
        EXPECT_GE(item["intent_count"], 8);
        EXPECT_GE(item["sample_count"], item["intent_count"].get<int>() * 15);
    }
    EXPECT_EQ(industries, (std::set<std::string>{"电商零售", "教育培训", "软件与 SaaS", "本地生活服务"}));

    // One intent of the template exists already, with one of its samples.
    const auto existing = add_category("查询物流");
    // This sample is in the template too, so the import meets both an intent and a sample that it
    // has to leave alone.
    ASSERT_EQ(add_sample(existing, "我的快递到哪了").result(), Status::ok);

    const auto first = apply("电商零售");
    // The template has 8 intents and 查询物流 exists, which leaves 7. The 127 samples include those
    // added to the existing intent, but not the one it already had.
    EXPECT_EQ(first["tip"], "已导入「电商零售」：新增 7 个意图、127 条样本，训练模型后生效");
    const auto after_first = categories();
    const auto second = apply("电商零售");
    EXPECT_EQ(second["tip"], "「电商零售」模板的意图和样本都已存在，未新增内容");
    // The whole listing is compared, ids and sample counts included, so a repeated import that
    // replaced intents with equal ones would be noticed too.
    EXPECT_EQ(categories(), after_first) << "the second import adds nothing";

    for (const auto& item : get_json("/api/intents/templates", admin_token)["items"]) {
        if (item["industry"] == "电商零售") {
            EXPECT_TRUE(item["imported"]);
            // Only intents created by the import are listed as imported, so the one made by hand
            // is absent although the import added samples to it. The other three templates must
            // stay unmarked.
            EXPECT_EQ(item["imported_intents"].size(), 7U);
            EXPECT_EQ(std::ranges::count(item["imported_intents"], json("查询物流")), 0)
                << "it existed before the import";
        } else {
            EXPECT_FALSE(item["imported"]);
        }
    }
    EXPECT_EQ(post_as("/api/intents/templates/apply", {{"industry", "航空"}}, admin_token).result(),
              Status::not_found);
}

TEST_F(IntentsApiTest, TrainingRefusesWhatItCannotDo) {
    // The request itself is valid, so it is answered with 200 and a task. The refusal is the state
    // of that task, which also keeps the reason for later reading.
    const auto bert = post_as("/api/intents/train", {{"backend", "bert_crf"}, {"epochs", 3}}, admin_token);
    ASSERT_EQ(bert.result(), Status::ok);
    EXPECT_EQ(json_of(bert)["status"], "failed") << "never a pretended success";
    const auto task = get_json("/api/tasks/" + json_of(bert)["task_id"].dump(), admin_token);
    EXPECT_EQ(task["status"], "failed");
    EXPECT_EQ(task["error"], "BERT+CRF 需要 GPU 与预训练模型权重，本服务器不提供；请选择 TF-IDF + LR");
    EXPECT_EQ(task["kind"], "intent_training");

    EXPECT_EQ(post_as("/api/intents/train", {{"backend", "svm"}}, admin_token).result(), Status::bad_request);
    // The epochs are a string here; the form is refused and the value is not converted.
    EXPECT_EQ(post_as("/api/intents/train", {{"backend", "sklearn"}, {"epochs", "5"}}, admin_token).result(),
              Status::bad_request);

    // One intent with samples enough, one with a single sample: nothing to tell apart.
    const auto enough = add_category("查订单");
    // Two samples make this intent trainable, while 开发票 with one is left out. One trainable intent
    // remains where at least 2 are needed.
    add_sample(enough, "查一下订单");
    add_sample(enough, "订单到哪了");
    add_sample(add_category("开发票"), "开发票");
    const auto failed = train();
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_EQ(failed["error"], "可训练的意图不足 2 个：每个意图至少需要 2 条样本");
    EXPECT_EQ(recognize("订单到哪了")["backend"], "keyword") << "no model took effect";
    // Evaluation has the same minimum and answers with the same reason, in a body with ok set to
    // false. The built-in intents do not help, as they have no samples.
    EXPECT_EQ(get_json("/api/intents/evaluate", admin_token),
              json({{"ok", false},
                    {"error", "可训练的意图不足 2 个：每个意图至少需要 2 条样本"},
                    {"backend", "keyword"}}));
}

TEST_F(IntentsApiTest, ATrainedModelRecognisesUnseenSentencesAndOutlivesTheServer) {
    apply("电商零售");
    const auto thin = add_category("只有一条");
    // One sample is below the minimum of two, so this intent must appear among the skipped ones
    // and not spoil the training.
    add_sample(thin, "孤零零的一条样本");
    // Knowledge questions (each phrasing) are samples of the built-in knowledge intent, unless they
    // plainly belong to a labelled intent.
    for (const auto* question :
         {"营业执照在哪里看\n你们有营业执照吗", "公司地址在哪里", "我的快递到哪了，帮我查一下物流"}) {
        // The first question holds two phrasings, one on each line, and the second holds one,
        // which makes 3 samples for 知识问答. The third is worded like 查询物流 and must be left out, so
        // that similar sentences are not taught under two intents.
        ASSERT_EQ(post_as("/api/admin/knowledge", {{"question", question}, {"answer", "见官网"}}, admin_token)
                      .result(),
                  Status::ok);
    }
    EXPECT_EQ(recognize("我的快递到哪了，急")["backend"], "keyword");

    const auto task = train();
    ASSERT_EQ(task["status"], "done") << task.dump();
    const auto result = result_of(task);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["backend"], "sklearn");
    EXPECT_GE(result["accuracy"], 0.8);
    // The three built-in intents without samples come first, then the thin one. 知识问答 is missing
    // from this list because the knowledge questions gave it enough texts.
    EXPECT_EQ(result["skipped_intents"],
              nlohmann::ordered_json::array({"问候", "转人工", "投诉", "只有一条"}));
    const auto& report = result["report"];
    std::vector<std::string> rows;
    std::int64_t support = 0;
    for (const auto& [name, row] : report.items()) {
        rows.push_back(name);
        for (const auto* metric : {"precision", "recall", "f1-score"}) {
            EXPECT_GE(row[metric], 0.0);
            EXPECT_LE(row[metric], 1.0);
        }
        // The two averages carry the full number of texts as their support, so adding them in
        // would count each text three times.
        if (!name.ends_with(" avg")) {
            support += row["support"].get<std::int64_t>();
        }
    }
    EXPECT_EQ(rows.size(), 8U + 1 + 2) << "the template's intents, knowledge questions, two averages";
    // Holds only because the result was parsed in the order of writing, with the averages after
    // the intents.
    EXPECT_EQ(rows.back(), "weighted avg");
    EXPECT_EQ(report["知识问答"]["support"], 3);
    // The knowledge question about the parcel would show up here or under 知识问答 had it been used;
    // the two fixed numbers rule out both.
    EXPECT_EQ(report["查询物流"]["support"], 17);
    EXPECT_EQ(support, result["sample_count"]);
    EXPECT_EQ(report["macro avg"]["support"], result["sample_count"]);

    struct Case {
        const char* text;
        const char* label;
    };
    // The last sentence resembles the two phrasings of the licence question without repeating
    // either, so the answer comes from knowledge questions that were never labelled by hand.
    const Case unseen[] = {
        {"我买的东西快递到哪儿了？", "查询物流"},
        {"下单好几天了，怎么还没发货", "催发货"},
        {"发票抬头要写公司名称，怎么开", "开发票"},
        {"营业执照能给我看看吗", "知识问答"},
    };
    for (const auto& c : unseen) {
        SCOPED_TRACE(c.text);
        const auto found = recognize(c.text);
        EXPECT_EQ(found["label"], c.label);
        EXPECT_EQ(found["backend"], "sklearn");
        // Nine intents were trained, so an even spread would give each about 0.11; a recognised
        // one has to stand out from that.
        EXPECT_GT(found["confidence"], 0.2);
        EXPECT_LE(found["confidence"], 1.0);
    }
    // A text that has nothing in common with the samples gets an empty label. The backend is still
    // the model: finding no intent is its answer, and the keywords are not asked instead.
    const auto nothing = recognize("zzz");
    EXPECT_EQ(nothing["label"], "");
    EXPECT_EQ(nothing["description"], "未识别到意图");
    EXPECT_EQ(nothing["backend"], "sklearn");
    // The service used within the server reports the same decisions as the endpoint, but as an
    // optional: no intent is an empty optional there, not an empty label.
    const auto recogniser = server.services().intent_recognizer.recognize(tenant, "我买的东西快递到哪儿了？");
    ASSERT_TRUE(recogniser.has_value());
    EXPECT_EQ(recogniser->label, "查询物流");
    EXPECT_FALSE(server.services().intent_recognizer.recognize(tenant, "zzz").has_value());

    const auto evaluated = get_json("/api/intents/evaluate", admin_token);
    EXPECT_EQ(evaluated["backend"], "sklearn");
    // The report is written out and parsed again to turn the ordered type into plain json, as the
    // two kinds are compared by content here and not by the order of keys.
    EXPECT_EQ(evaluated["report"], json::parse(report.dump())) << "the same folds on the same data";

    // A second server on the same directory and database has trained nothing itself, so it can
    // only answer as sklearn by loading the model that was stored.
    TestServerOptions options;
    options.data_dir = server.data_dir();
    options.database_url = server.database_url();
    TestServer restarted{options};
    const auto again = recognize("下单好几天了，怎么还没发货", &restarted);
    EXPECT_EQ(again["label"], "催发货");
    EXPECT_EQ(again["backend"], "sklearn");
}

TEST_F(IntentsApiTest, WithoutAModelSamplesAnswerAsKeywordsAndAreEvaluatedSo) {
    const auto refund = add_category("退款");
    const auto shipping = add_category("物流");
    for (const auto* text : {"退款", "我要退款", "退钱"}) {
        add_sample(refund, text);
    }
    for (const auto* text : {"快递", "物流信息", "包裹"}) {
        add_sample(shipping, text);
    }
    // Both 退款 and 我要退款 are contained in this text. The longer sample wins, and the description
    // shows which one it was.
    const auto found = recognize("我要退款，钱什么时候到");
    EXPECT_EQ(found["label"], "退款");
    EXPECT_EQ(found["backend"], "keyword");
    EXPECT_EQ(found["description"], "匹配样本「我要退款」");
    EXPECT_EQ(recognize("你好")["label"], "");

    const auto evaluated = get_json("/api/intents/evaluate", admin_token);
    EXPECT_EQ(evaluated["backend"], "keyword");
    // Without a model the six samples are still evaluated, 3 for each intent, with the keyword
    // matcher in the model's place.
    EXPECT_EQ(evaluated["sample_count"], 6);
    EXPECT_EQ(evaluated["report"]["退款"]["support"], 3);
    EXPECT_EQ(post_as("/api/intents/recognize", {{"text", " "}}, admin_token).result(), Status::bad_request);
}

// The keywords are kept between recognitions: a second node on the same database, which keeps its
// own, answers from every change made through the first.
TEST_F(IntentsApiTest, KeptKeywordsFollowEveryChangeOfSamplesIntentsAndKnowledgeOnEveryNode) {
    TestServerOptions options;
    options.data_dir = server.data_dir();
    options.database_url = server.database_url();
    // Both servers work on one database, but the changes below go through the first and the
    // questions go to this one, so nothing in its own memory tells it that something changed.
    TestServer other{options};
    const auto on_other = [&](std::string_view text) { return recognize(text, &other)["label"]; };

    categories(); // as the page's first load does: the built-in intents, 知识问答 among them
    const auto shipping = add_category("物流");
    ASSERT_EQ(add_sample(shipping, "快递").result(), Status::ok);
    // This also makes the other node load its keywords before the steps begin. Without it, the
    // first step would be answered from a fresh load and could not show that kept keywords are
    // renewed.
    ASSERT_EQ(on_other("快递到哪了"), "物流");
    ASSERT_EQ(on_other("包邮吗"), "");

    // Filled by the steps that add something and read by the ones that delete it; the lambdas
    // capture them by reference, so the steps must run in the order given.
    std::int64_t sample = 0;
    std::int64_t knowledge = 0;
    struct Step {
        std::string what;
        std::function<void()> change;
        std::string label; // of "包邮吗" on the other node after the change
    };
    // Each deletion undoes the step before it, so the label returns to empty in between and the
    // next step starts from no match. An answer left over from an earlier step would therefore
    // show.
    const Step steps[] = {
        {"a sample added",
         [&] {
             const auto added = add_sample(shipping, "包邮");
             ASSERT_EQ(added.result(), Status::ok);
             sample = json_of(added)["id"].get<std::int64_t>();
         },
         "物流"},
        {"the sample deleted",
         [&] {
             ASSERT_EQ(
                 send(Verb::delete_, "/api/intents/samples/" + std::to_string(sample), nullptr, admin_token)
                     .result(),
                 Status::ok);
         },
         ""},
        {"a knowledge question added",
         [&] {
             const auto added = post_as("/api/admin/knowledge",
                                        {{"question", "包邮吗"}, {"answer", "满 99 包邮"}}, admin_token);
             ASSERT_EQ(added.result(), Status::ok);
             knowledge = json_of(added)["id"].get<std::int64_t>();
         },
         "知识问答"},
        {"the knowledge question deleted",
         [&] {
             ASSERT_EQ(send(Verb::delete_, "/api/admin/knowledge/" + std::to_string(knowledge), nullptr,
                            admin_token)
                           .result(),
                       Status::ok);
         },
         ""},
        {"a new intent with the same wording",
         [&] { ASSERT_EQ(add_sample(add_category("运费"), "包邮吗").result(), Status::ok); }, "运费"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(on_other("包邮吗"), step.label);
        // The untouched sample must still match after every change: renewing the keywords may not
        // lose the others.
        EXPECT_EQ(on_other("快递到哪了"), "物流");
    }
}

TEST(IntentsIsolationTest, AnotherTenantSeesNoneOfTheIntentsSamplesImportsOrReports) {
    for (const auto* target : {"/api/intents/categories", "/api/intents/samples", "/api/intents/templates",
                               "/api/intents/evaluate"}) {
        SCOPED_TRACE(target);
        // One server for each path, so the imported template and the samples of one round are not
        // there in the next.
        TestServer server;
        expect_tenant_isolation(server, [target](TestServer& s, const TenantSide& a) {
            // The data is planted through the endpoints, which need a signed-in admin of the
            // exposing tenant.
            AccountsFixture accounts{s};
            const auto token = accounts.sign_in(a.admin);
            const auto created =
                json_of(send_json(s, Verb::post, "/api/intents/categories", {{"name", "甲方意图"}}, token));
            const auto id = created["id"].get<std::int64_t>();
            send_json(s, Verb::post, "/api/intents/samples", {{"intent_id", id}, {"text", "甲方样本话术"}},
                      token);
            send_json(s, Verb::post, "/api/intents/templates/apply", {{"industry", "教育培训"}}, token);
            const std::string path = target;
            if (path.ends_with("samples")) {
                // The list of samples needs the intent in the query and answers 404 without it, so
                // the id has to be part of the exposed path.
                return Exposure{path + "?intent_id=" + std::to_string(id), {"甲方样本话术"}};
            }
            if (path.ends_with("templates") || path.ends_with("evaluate")) {
                // 甲方意图 would not do for these two: it was not created by the import, so the
                // templates do not list it, and with a single sample it is too thin for the
                // evaluation.
                return Exposure{path, {"课程咨询"}}; // an intent the import created
            }
            return Exposure{path, {"甲方意图"}};
        });
    }
}

} // namespace
} // namespace corvana::server::testing
