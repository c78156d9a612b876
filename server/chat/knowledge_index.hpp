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

// An inverted index that follows edits one entry at a time: upsert and remove touch only the
// postings of that entry's terms. Not synchronised: readers and the writer share it under a lock of
// the caller's (see KnowledgeBase).
class KnowledgeIndex {
  public:
    KnowledgeIndex() = default;
    explicit KnowledgeIndex(const std::vector<KnowledgeEntry>& entries);

    // Adds the entry, or replaces the entry of that id. An entry added later counts as listed later.
    void upsert(const KnowledgeEntry& entry);
    // Takes out the entry of that id, if present.
    void remove(std::int64_t id);

    // The best-scoring entry when it reaches the threshold; ties go to the entry listed first.
    std::optional<KnowledgeMatch> best(std::string_view question,
                                       double threshold = default_match_threshold) const;
    // Up to `limit` entries that reach the threshold, best first.
    std::vector<KnowledgeMatch> ranked(std::string_view question, std::size_t limit,
                                       double threshold = default_match_threshold) const;

    std::size_t size() const { return slot_of_id_.size(); }
    // Roughly the bytes the index holds, for capacity planning.
    std::size_t memory_bytes() const;

  private:
    struct Entry {
        std::int64_t id = 0;
        std::uint64_t order = 0; // when it was first added: ties go to the smaller
        std::string answer;
        std::vector<std::uint32_t> documents;
    };
    struct Document {
        std::uint32_t entry = 0;
        std::string phrasing;
        std::uint32_t length = 0; // terms, with repeats
    };
    struct Posting {
        std::uint32_t document = 0;
        std::uint32_t frequency = 0;
    };

    double idf(std::size_t documents_with_term) const;
    std::uint32_t new_entry_slot();
    std::uint32_t add_document(std::uint32_t entry, std::string phrasing);
    void drop_document(std::uint32_t number);

    std::vector<Entry> entries_; // by slot; a free slot has id 0
    std::vector<std::uint32_t> free_entries_;
    std::unordered_map<std::int64_t, std::uint32_t> slot_of_id_;
    std::vector<Document> documents_; // by number; a free one has an empty phrasing
    std::vector<std::uint32_t> free_documents_;
    std::unordered_map<std::string, std::vector<Posting>> postings_;
    std::size_t live_documents_ = 0;
    std::uint64_t total_length_ = 0;
    std::uint64_t next_order_ = 0;
};

} // namespace corvana::server::chat
