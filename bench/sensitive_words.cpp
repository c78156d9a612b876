// Prints how long the sensitive-word automaton takes to build from 5,000 words and to scan a
// 500-character message.
#include "chat/sensitive_words.hpp"

#include "chat/text_folding.hpp"

#include <chrono>
#include <iostream>
#include <random>

namespace {

using corvana::server::chat::append_utf8;
using corvana::server::chat::SensitiveAction;
using corvana::server::chat::SensitiveMatcher;
using corvana::server::chat::SensitiveWord;
using Clock = std::chrono::steady_clock;

// Common CJK ideographs (the first 3,000 of the block), so that words share prefixes as real ones do.
std::string random_chinese(std::mt19937& random, int length) {
    // Three bytes each in UTF-8, so the 480 characters drawn for the message take 1,440 bytes.
    std::uniform_int_distribution<int> ideograph{0x4E00, 0x4E00 + 3000};
    std::string text;
    for (int i = 0; i < length; ++i) {
        append_utf8(text, static_cast<char32_t>(ideograph(random)));
    }
    return text;
}

double microseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main() {
    std::mt19937 random{42};
    std::uniform_int_distribution<int> word_length{2, 4};
    std::vector<SensitiveWord> words;
    // Every fourth id is a flag, which gives 1,250 flags and 3,750 blocks.
    for (int id = 1; id <= 5000; ++id) {
        words.push_back({id, random_chinese(random, word_length(random)),
                         id % 4 == 0 ? SensitiveAction::flag : SensitiveAction::block});
    }
    // The 480 characters, 18 of Latin text and two words of 2 to 4 characters make 502 to 506. The
    // two listed words make sure that there is something to find, and the Latin part gives the
    // folding of case and punctuation some input.
    std::string message =
        random_chinese(random, 480) + words[10].word + " Some Latin, too! " + words[4000].word;

    const auto build_start = Clock::now();
    const SensitiveMatcher matcher{words};
    const auto build = microseconds_since(build_start);

    // One scan is short beside the clock's own cost, so the whole loop is timed and divided by the
    // rounds, which gives a mean and not a percentile.
    constexpr int rounds = 20000;
    std::size_t found = 0;
    const auto scan_start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        const auto scan = matcher.scan(message);
        // Summing the matches keeps the scans from being optimised away. The message does not
        // change, so dividing by the rounds gives back the count for one scan.
        found += scan.blocked.size() + scan.flagged.size();
    }
    const auto scan = microseconds_since(scan_start) / rounds;

    std::cout << "build, " << matcher.size() << " words: " << build / 1000 << " ms; scan, "
              << corvana::server::chat::normalised_for_matching(message).size()
              << "-byte normalised message, " << found / rounds << " words found: " << scan << " µs\n";
}
