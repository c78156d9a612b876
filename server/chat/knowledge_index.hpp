// Finding the knowledge entry that answers a question: BM25 ranking over the terms of the entries'
// phrasings.
//
// Terms are what a visitor's wording and an entry's phrasing most likely share: Chinese text gives
// the pairs of neighbouring characters (bigrams) once function characters such as 的, 吗, 怎么 are
// set aside, and Latin text gives its lower-case words. Each phrasing of an entry is a document of
// its own; an entry scores as its best phrasing. A match needs a BM25 score of at least the
// threshold: roughly, one term shared that few entries use, or several common ones. Rarity is
// judged against a base of at least 20 phrasings, so that a small knowledge base answers too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvana::server::chat {

// The matching terms of a text, in order, with repeats.
std::vector<std::string> match_terms(std::string_view text);

struct KnowledgeEntry {
    std::int64_t id = 0;
    std::string question; // one phrasing per line
    std::string answer;
};

struct KnowledgeMatch {
    std::int64_t id = 0;
    std::string answer;
    std::string phrasing; // the phrasing that matched best
    double score = 0;
};

inline constexpr double default_match_threshold = 1.2;

class KnowledgeIndex {
  public:
    KnowledgeIndex() = default;
    explicit KnowledgeIndex(std::vector<KnowledgeEntry> entries);

    // The best-scoring entry when it reaches the threshold; ties go to the entry listed first.
    std::optional<KnowledgeMatch> best(std::string_view question,
                                       double threshold = default_match_threshold) const;
    // Up to `limit` entries that reach the threshold, best first.
    std::vector<KnowledgeMatch> ranked(std::string_view question, std::size_t limit,
                                       double threshold = default_match_threshold) const;

    std::size_t size() const { return entries_.size(); }

  private:
    struct Document {
        std::size_t entry;
        std::string phrasing;
        std::unordered_map<std::string, int> frequencies;
        int length = 0;
    };

    double idf(const std::string& term) const;

    std::vector<KnowledgeEntry> entries_;
    std::vector<Document> documents_;
    std::unordered_map<std::string, int> document_frequency_;
    double average_length_ = 0;
};

} // namespace corvana::server::chat
