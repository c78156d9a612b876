// Prints what a large knowledge base costs the bot: for 10,000 and 100,000 entries of a tenant (two
// phrasings each), building the search index, its memory, the time to answer a question (p50/p99
// over reworded questions that hit and questions that miss), and the time one edit takes to reach
// it; then the time to import a 10,000-row CSV file into the database (reading, de-duplication and
// the inserts, as the console's import does).
#include "chat/knowledge_base.hpp"

#include "chat/knowledge_index.hpp"
#include "chat/text_folding.hpp"
#include "knowledge/knowledge_import.hpp"
#include "knowledge/knowledge_store.hpp"
#include "store/store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvana::server;
using Clock = std::chrono::steady_clock;

// Returns fractions of a millisecond, which matter because single answers and edits are printed to
// three decimals.
double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Common CJK ideographs (the first 3,000 of the block).
std::string random_chinese(std::mt19937& random, int length) {
    // Each of these characters takes three bytes in UTF-8, which index_figures relies on when it
    // drops the last one.
    std::uniform_int_distribution<int> ideograph{0x4E00, 0x4E00 + 3000};
    std::string text;
    for (int i = 0; i < length; ++i) {
        chat::append_utf8(text, static_cast<char32_t>(ideograph(random)));
    }
    return text;
}

// Takes the values by copy, so the caller's samples keep their order and can be used again for
// another share. The list must not be empty, because size() - 1 would wrap round. With 2,000
// samples, 0.99 gives index 1979.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

void index_figures(int entries_wanted) {
    // Each call starts from the same seed, so the figures for one size do not depend on whether
    // the other size ran before.
    std::mt19937 random{7};
    std::uniform_int_distribution<int> length{6, 16};
    std::vector<chat::KnowledgeEntry> entries;
    entries.reserve(static_cast<std::size_t>(entries_wanted));
    for (int i = 1; i <= entries_wanted; ++i) {
        // The two phrasings share one question field, separated by a line break; the hits below
        // are cut from the first.
        entries.push_back(
            {i, random_chinese(random, length(random)) + "\n" + random_chinese(random, length(random)),
             random_chinese(random, 40)});
    }
    auto start = Clock::now();
    // The entries are made beforehand, so only the building of the index is timed. The list is
    // kept because questions and edits are drawn from it later.
    chat::KnowledgeIndex index{entries};
    const auto build_ms = milliseconds_since(start);

    // Hits: a phrasing with a polite opening and its last character dropped; misses: new text.
    std::vector<std::string> questions;
    std::uniform_int_distribution<std::size_t> pick{0, entries.size() - 1};
    for (int i = 0; i < 1000; ++i) {
        auto phrasing = entries[pick(random)].question;
        phrasing = phrasing.substr(0, phrasing.find('\n'));
        // Three bytes are one character here, so the cut does not split one. A phrasing of 6
        // characters keeps 5, between the polite opening and the question mark.
        questions.push_back("请问" + phrasing.substr(0, phrasing.size() - 3) + "？");
        questions.push_back(random_chinese(random, length(random)));
    }
    std::vector<double> times;
    int answered = 0;
    for (const auto& question : questions) {
        start = Clock::now();
        // The result is counted, which gives the share answered for the report and also keeps the
        // call from being optimised away.
        answered += index.best(question) ? 1 : 0;
        times.push_back(milliseconds_since(start));
    }
    std::vector<double> edits;
    for (int i = 0; i < 200; ++i) {
        const auto& entry = entries[pick(random)];
        start = Clock::now();
        // An edit keeps the id and the answer and replaces both phrasings with one new question.
        // The list of entries itself is not changed, so an entry drawn twice is simply edited
        // again.
        index.upsert({entry.id, random_chinese(random, 10), entry.answer});
        edits.push_back(milliseconds_since(start));
    }
    // The memory is read here, after the 200 edits, so it describes the edited index and not the
    // freshly built one.
    std::printf("%7d entries: index built in %.0f ms, %.1f MiB; answer p50 %.3f ms, p99 %.3f ms (%d of %zu "
                "answered); one edit p50 %.3f ms, p99 %.3f ms\n",
                entries_wanted, build_ms, static_cast<double>(index.memory_bytes()) / (1024.0 * 1024.0),
                percentile(times, 0.5), percentile(times, 0.99), answered, questions.size(),
                percentile(edits, 0.5), percentile(edits, 0.99));
}

void import_figures() {
    std::mt19937 random{11};
    std::uniform_int_distribution<int> question_length{6, 30};
    std::uniform_int_distribution<int> answer_length{20, 120};
    std::string file = "问题,答案,分类\r\n";
    for (int row = 0; row < 10'000; ++row) {
        // The answer is a quoted field holding doubled quotes and a line break, so the reader
        // cannot split the file at commas and line ends alone: one row spans two lines of text.
        file += random_chinese(random, question_length(random)) + ",\"" +
                random_chinese(random, answer_length(random)) + "，\"\"见说明\"\"\n第二段\",售后\r\n";
    }
    const auto directory =
        std::filesystem::temp_directory_path() / ("knowledge-bench-" + std::to_string(random()));
    std::filesystem::create_directories(directory);
    {
        // The store lives in a block of its own, so it is destroyed before its directory is
        // removed; Windows refuses to delete a file that is still open.
        store::Store store{"sqlite:" + (directory / store::database_file_name).string()};
        // The import needs an owner, so one tenant row is inserted first and its generated id is
        // wrapped as the TenantId.
        const auth::TenantId tenant{store.write([](store::Database& db) {
            store::Statement insert{
                db, "INSERT INTO tenants (name, created_at) VALUES ('bench', 0) RETURNING id"};
            return insert.returned_id();
        })};
        const auto start = Clock::now();
        const auto parsed = knowledge::parse_knowledge_csv(file);
        // Taken right after parsing, while start runs on: the printed total includes the reading,
        // the copying into items and the inserts.
        const auto read_ms = milliseconds_since(start);
        std::vector<chat::NewKnowledge> items;
        for (const auto& row : parsed.rows) {
            chat::NewKnowledge item;
            item.question = row.question;
            item.answer = row.answer;
            item.category = row.category;
            items.push_back(std::move(item));
        }
        // All items go into one write call, so the figure is for a single batch and not for 10,000
        // separate writes.
        const auto added = store.write(
            [&](store::Database& db) { return knowledge::add_new_knowledge(db, tenant, items, 1); });
        std::printf("import of 10,000 rows (%.1f MB): %lld added in %.0f ms (reading %.0f ms)\n",
                    static_cast<double>(file.size()) / 1e6, static_cast<long long>(added.imported),
                    milliseconds_since(start), read_ms);
    }
    // Reached only when nothing above throws; after an exception the directory stays behind.
    std::filesystem::remove_all(directory);
}

} // namespace

// The two index sizes are ten times apart, so comparing their lines shows how each cost grows with
// the number of entries.
int main() {
    index_figures(10'000);
    index_figures(100'000);
    import_figures();
}
