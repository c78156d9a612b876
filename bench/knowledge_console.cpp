// Prints how long the knowledge console's own work takes on the largest inputs it accepts: reading
// an import file of 20,000 rows, and grouping 10,000 unresolved questions into suggestions: 400
// needs asked in several wordings with a long tail plus 2,000 one-off questions, then the worst case
// of 10,000 questions that share nothing but common characters. Medians of 5 runs.
#include "chat/text_folding.hpp"
#include "knowledge/knowledge_import.hpp"
#include "knowledge/suggestion_grouping.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvana::server::knowledge;
using Clock = std::chrono::steady_clock;

// Common CJK ideographs (the first 3,000 of the block).
std::string random_chinese(std::mt19937& random, int length) {
    // Three bytes each in UTF-8, so the size of the import file follows mainly from the number of
    // characters drawn.
    std::uniform_int_distribution<int> ideograph{0x4E00, 0x4E00 + 3000};
    std::string text;
    for (int i = 0; i < length; ++i) {
        corvana::server::chat::append_utf8(text, static_cast<char32_t>(ideograph(random)));
    }
    return text;
}

// Runs the work five times and takes the third of the sorted times, so one slow run, such as the
// first with cold caches, does not move the result. The work must be repeatable, since each run
// has to do the same amount.
double median_milliseconds(const std::function<void()>& work) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string import_file(std::mt19937& random) {
    std::uniform_int_distribution<int> question_length{6, 30};
    std::uniform_int_distribution<int> answer_length{20, 60};
    // The file starts with the UTF-8 byte order mark, which the reader has to skip before it can
    // recognise the first column's name.
    std::string file = "\xEF\xBB\xBF问题,答案,分类,机器人\r\n";
    for (int row = 0; row < 20'000; ++row) {
        // Each answer is quoted and holds doubled quotes and a line break, so the slower path of a
        // CSV reader is measured, not just splitting at commas.
        file += random_chinese(random, question_length(random)) + ",\"" +
                random_chinese(random, answer_length(random)) +
                "，\"\"见说明\"\"\n第二段\",售后,售前机器人\r\n";
    }
    return file;
}

std::vector<UnresolvedQuestion> unresolved_questions(std::mt19937& random) {
    const char* wordings[] = {"怎么{}",       "如何{}？",     "{}怎么弄",  "我想{}",
                              "{}流程是什么", "请问{}可以吗", "{}多久能好"};
    std::vector<std::string> needs;
    needs.reserve(400);
    for (int i = 0; i < 400; ++i) {
        // Lengths go 2, 3, 4 and round again, so short needs are spread evenly over frequent and
        // rare ones.
        needs.push_back(random_chinese(random, 2 + i % 3));
    }
    // A long tail: need i is asked about 1/(i+1) as often as the first.
    std::vector<double> weights;
    weights.reserve(needs.size());
    for (std::size_t i = 0; i < needs.size(); ++i) {
        weights.push_back(1.0 / static_cast<double>(i + 1));
    }
    // The distribution scales the weights by their sum, about 6.57 for 400 needs. The first need
    // therefore gets about 15% of the draws, some 1,200 of the 8,000 questions, and the last about
    // 3.
    std::discrete_distribution<std::size_t> pick_need{weights.begin(), weights.end()};
    std::uniform_int_distribution<std::size_t> pick_wording{0, std::size(wordings) - 1};
    std::uniform_int_distribution<int> one_off_length{6, 20};
    std::vector<UnresolvedQuestion> questions;
    questions.reserve(10'000);
    while (questions.size() < 8'000) {
        std::string text = wordings[pick_wording(random)];
        // Each wording must contain "{}", because replace throws when find reports no position.
        text.replace(text.find("{}"), 2, needs[pick_need(random)]);
        // The size is read before the question is added, so questions 0, 3, 6 and so on get a text
        // in the second field and the others leave it empty.
        questions.push_back({std::move(text), questions.size() % 3 == 0 ? "人工回答" : "", "模型回答"});
    }
    while (questions.size() < 10'000) {
        questions.push_back({random_chinese(random, one_off_length(random)), "", ""});
    }
    // Without mixing, the 2,000 one-off questions would all come last, and the grouping would see
    // an order that real questions do not have.
    std::shuffle(questions.begin(), questions.end(), random);
    return questions;
}

// With random texts of 6 to 30 characters drawn from some 3,000, two questions often share a
// character but hardly ever a longer run, so there is little to group.
std::vector<UnresolvedQuestion> unrelated_questions(std::mt19937& random) {
    std::uniform_int_distribution<int> length{6, 30};
    std::vector<UnresolvedQuestion> questions;
    questions.reserve(10'000);
    while (questions.size() < 10'000) {
        questions.push_back({random_chinese(random, length(random)), "", ""});
    }
    return questions;
}

void print_grouping(const char* what, const std::vector<UnresolvedQuestion>& questions) {
    std::size_t groups = 0;
    // The group count is kept from the last run; the questions are const, so each run starts from
    // the same input.
    const auto time = median_milliseconds([&] { groups = group_unresolved(questions).size(); });
    std::printf("grouping of %zu %s into %zu groups: %.0f ms\n", questions.size(), what, groups, time);
}

} // namespace

int main() {
    std::mt19937 random{42};

    // The three inputs draw from one generator in turn, so changing this file or the order of the
    // calls below also changes the questions that are grouped.
    const auto file = import_file(random);
    std::size_t rows = 0;
    // The text is made once and only parsing is timed; the row count shows that the quoted line
    // breaks did not split rows.
    const auto import_time = median_milliseconds([&] { rows = parse_knowledge_csv(file).rows.size(); });
    std::printf("import of %zu rows (%.1f MB, UTF-8): %.0f ms\n", rows,
                static_cast<double>(file.size()) / (1024 * 1024), import_time);

    // The questions are built as an argument, before print_grouping starts its clock.
    print_grouping("unresolved questions", unresolved_questions(random));
    print_grouping("unrelated questions", unrelated_questions(random));
}
