// Prints what intent recognition costs on the shipped industry templates, all imported by one
// tenant: the time to train (the k-fold evaluation and the final model, as a training task does)
// and the accuracy on a held-out fifth of the samples; then the time per message (p50/p99) of the
// model alone, and of the recogniser as the engine calls it (the model's version checked in an
// SQLite database) with a trained model and with keywords only.
#include "intents/intent_model.hpp"
#include "intents/intent_recognizer.hpp"
#include "intents/intent_store.hpp"
#include "intents/templates.hpp"
#include "store/store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace corvana::server;
using Clock = std::chrono::steady_clock;

// Fractional milliseconds, because the duration counts in double; time_per_message relies on this
// when it multiplies by 1000 to get microseconds.
double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's measurements in the order they were made. The
// position is rounded down without interpolation: for 10 values and a share of 0.99, 0.99 * 9 =
// 8.91 picks index 8, the second largest. `values` must not be empty, since size() - 1 would wrap
// around.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// A sample's label is the index of its intent in `names`, so the two vectors belong together and
// `names` must not be reordered or filtered on its own.
struct Data {
    std::vector<std::string> names;
    std::vector<intents::LabelledText> samples;
};

Data all_templates() {
    Data data;
    for (const auto& found : intents::intent_templates()) {
        for (const auto& intent : found.intents) {
            // The name goes in before its samples, so size() - 1 below is its own index: for the
            // third intent size() is 3 and its samples get label 2. Intents that share a name
            // across templates still get separate labels.
            data.names.push_back(intent.name);
            for (const auto& sample : intent.samples) {
                data.samples.push_back({static_cast<int>(data.names.size()) - 1, sample});
            }
        }
    }
    return data;
}

// Customers' messages that none of the samples is: each sample with words around it.
std::vector<std::string> messages(const Data& data) {
    std::vector<std::string> texts;
    for (const auto& sample : data.samples) {
        texts.push_back("你好，请问一下，" + sample.text + "？谢谢");
    }
    return texts;
}

// `recognise` returns something that converts to bool, true when the text was recognised. Only
// that call and the adding up of its answer lie between the clock readings; storing the figure
// comes after.
template <class Recognise>
void time_per_message(const char* what, const std::vector<std::string>& texts, Recognise&& recognise) {
    std::vector<double> micros;
    micros.reserve(texts.size());
    std::size_t recognised = 0;
    for (const auto& text : texts) {
        const auto start = Clock::now();
        recognised += recognise(text) ? 1 : 0;
        micros.push_back(milliseconds_since(start) * 1000);
    }
    std::printf("%s: p50 %.1f µs, p99 %.1f µs per message (%zu of %zu recognised)\n", what,
                percentile(micros, 0.5), percentile(micros, 0.99), recognised, texts.size());
}

} // namespace

int main() {
    const auto data = all_templates();
    std::printf("data: %zu intents, %zu samples\n", data.names.size(), data.samples.size());

    auto start = Clock::now();
    // The lambda trains on the samples it is handed but with the full list of names, so labels
    // mean the same in every model. The predictor is used after the lambda has returned, hence the
    // shared pointer that keeps the model alive.
    const auto evaluated = intents::cross_validate(data.names, data.samples, [&](const auto& training) {
        auto model =
            std::make_shared<const intents::IntentModel>(intents::IntentModel::train(data.names, training));
        return intents::Predictor([model](std::string_view text) { return model->guess(text).label; });
    });
    // Read before `start` is set again for the final model.
    const auto evaluation_ms = milliseconds_since(start);
    start = Clock::now();
    const auto model = intents::IntentModel::train(data.names, data.samples);
    const auto stored = model.serialise();
    // The final model's time is read here, after serialise(), so it covers training and
    // serialising together.
    std::printf("training: k-fold evaluation %.0f ms (accuracy %.3f), final model %.0f ms, stored %.0f KiB\n",
                evaluation_ms, evaluated.accuracy, milliseconds_since(start),
                static_cast<double>(stored.size()) / 1024);

    // Same order as data.samples, so the positions in `held_out` can index the samples directly.
    std::vector<int> labels;
    for (const auto& sample : data.samples) {
        labels.push_back(sample.label);
    }
    const auto held_out = intents::stratified_holdout(labels, 0.2);
    std::vector<bool> tested(data.samples.size());
    for (const auto index : held_out) {
        tested[index] = true;
    }
    std::vector<intents::LabelledText> training;
    for (std::size_t i = 0; i < data.samples.size(); ++i) {
        if (!tested[i]) {
            training.push_back(data.samples[i]);
        }
    }
    // A separate model, since `model` has already seen the held-out samples.
    const auto partial = intents::IntentModel::train(data.names, training);
    std::size_t correct = 0;
    for (const auto index : held_out) {
        correct += partial.guess(data.samples[index].text).label == data.samples[index].label ? 1 : 0;
    }
    std::printf("held-out accuracy: %.3f on %zu samples (trained on the other %zu)\n",
                static_cast<double>(correct) / static_cast<double>(held_out.size()), held_out.size(),
                training.size());

    // These texts contain samples `model` was trained on, so the recognised counts below say how
    // often an answer came, not how often it was right.
    const auto texts = messages(data);
    time_per_message("model in memory", texts,
                     [&](const std::string& text) { return model.guess(text).label >= 0; });

    // The process id keeps runs at the same time out of each other's database.
    const auto dir =
        std::filesystem::temp_directory_path() / ("corvana-intents-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner block closes the recogniser and the store before the directory beneath them is
        // removed.
        store::Store store{store::sqlite_url(dir / store::database_file_name)};
        const auto tenant = store.write([&](store::Database& db) {
            store::Statement insert{
                db, "INSERT INTO tenants (name, created_at) VALUES ('基准企业', 0) RETURNING id"};
            const auto id = auth::TenantId{insert.returned_id()};
            for (const auto& found : intents::intent_templates()) {
                for (const auto& intent : found.intents) {
                    const auto category = intents::insert_category(db, id, intent.name, false, 0);
                    for (const auto& sample : intent.samples) {
                        intents::insert_sample(db, id, *category, sample, 0);
                    }
                }
            }
            return id;
        });
        intents::IntentRecognizer recognizer{store};
        // Must run before save_model below: the same recogniser and tenant serve both timings, and
        // the saved model is what sets them apart.
        time_per_message("recogniser, keywords (no model)", texts, [&](const std::string& text) {
            return recognizer.recognize(tenant, text).has_value();
        });
        store.write([&](store::Database& db) { intents::save_model(db, tenant, stored, 0); });
        time_per_message("recogniser, trained model", texts, [&](const std::string& text) {
            return recognizer.recognize(tenant, text).has_value();
        });
    }
    std::filesystem::remove_all(dir);
}
