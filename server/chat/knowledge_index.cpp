/*
 * Finds the knowledge entries that best answer a question, using an inverted index scored with
 * BM25. An entry's question holds one phrasing per line, and each phrasing with at least one term
 * becomes a document of its own; postings_ leads from a term to the documents containing it. Text
 * passes through match_terms both when stored and when asked, so the two sides yield comparable
 * terms. Entries and documents refer to each other by position in their vectors, so freed
 * positions are reused and never shifted. The count and total length of live documents must follow
 * every addition and removal, as the scores rest on them.
 */
#include "chat/knowledge_index.hpp"

#include "chat/text_folding.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace corvana::server::chat {

namespace {

// BM25's usual parameters: term frequency saturation and length normalisation.
constexpr double k1 = 1.2;
constexpr double b = 0.75;

// Term rarity is judged as if the knowledge had at least this many phrasings: in a base of a handful
// of entries every term looks common, and nothing would ever score enough to answer.
constexpr double background_documents = 20;

// Characters that carry the grammar of a question rather than its subject.
constexpr std::u32string_view function_characters =
    U"的了吗呢啊吧呀嘛哦哈么怎什你您我们他她它是在有想能可以请问这那哪个就都也还和与及或";

// Compared with whole words after folding, so "the" is dropped and "theme" stays.
const std::unordered_set<std::string>& function_words() {
    static const std::unordered_set<std::string> words{
        "a",  "an",   "the", "is",   "are",   "am",   "was",   "be",    "do",     "does", "did", "i",
        "me", "my",   "you", "your", "we",    "our",  "it",    "to",    "of",     "for",  "in",  "on",
        "at", "what", "how", "can",  "could", "when", "where", "which", "please", "and",  "or",  "with"};
    return words;
}

// Cuts text into terms. Latin letters and digits gather into words, Han characters into runs that
// give overlapping pairs, since Chinese has no spaces to split at. With 的 dropped, 退款的流程 gives 退款,
// 款流 and 流程. At most one of word_ and run_ is filled at a time, because starting one flushes the
// other.
class TermCollector {
  public:
    void han(char32_t c) {
        flush_word();
        if (function_characters.find(c) != std::u32string_view::npos) {
            return; // the characters on either side become neighbours
        }
        run_.push_back(c);
    }
    void latin(char32_t c) {
        flush_run();
        append_utf8(word_, c);
    }
    void separator() {
        flush_word();
        flush_run();
    }
    std::vector<std::string> finish() {
        separator();
        return std::move(terms_);
    }

  private:
    void flush_word() {
        if (!word_.empty() && !function_words().contains(word_)) {
            terms_.push_back(word_);
        }
        word_.clear();
    }
    void flush_run() {
        // A lone character has no neighbour to pair with and would otherwise be lost, so it
        // becomes a term by itself.
        if (run_.size() == 1) {
            std::string term;
            append_utf8(term, run_[0]);
            terms_.push_back(std::move(term));
        }
        // Written as i + 1 < size() because size() - 1 would wrap round for an empty run.
        for (std::size_t i = 0; i + 1 < run_.size(); ++i) {
            std::string term;
            append_utf8(term, run_[i]);
            append_utf8(term, run_[i + 1]);
            terms_.push_back(std::move(term));
        }
        run_.clear();
    }

    std::vector<std::string> terms_;
    std::string word_;
    std::u32string run_;
};

// One phrasing per line, without trailing spaces or carriage returns; "A\r\n\nB " gives "A" and
// "B".
std::vector<std::string> phrasings_of(std::string_view question) {
    std::vector<std::string> phrasings;
    while (!question.empty()) {
        const auto end = question.find('\n');
        auto line = question.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            phrasings.emplace_back(line);
        }
        question = end == std::string_view::npos ? std::string_view{} : question.substr(end + 1);
    }
    return phrasings;
}

} // namespace

// next_code_point moves `at` forward, which is why the loop has no step of its own.
std::vector<std::string> match_terms(std::string_view text) {
    TermCollector collector;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = fold(next_code_point(text, at));
        if (is_han(c)) {
            collector.han(c);
        } else if (is_latin_or_digit(c)) {
            collector.latin(c);
        } else {
            collector.separator();
        }
    }
    return collector.finish();
}

// An id that occurs twice in the list keeps its first position and takes the later content.
KnowledgeIndex::KnowledgeIndex(const std::vector<KnowledgeEntry>& entries) {
    for (const auto& entry : entries) {
        upsert(entry);
    }
}

// Returns a position rather than a reference, since growing entries_ may move its elements.
std::uint32_t KnowledgeIndex::new_entry_slot() {
    if (!free_entries_.empty()) {
        const auto slot = free_entries_.back();
        free_entries_.pop_back();
        return slot;
    }
    entries_.emplace_back();
    return static_cast<std::uint32_t>(entries_.size() - 1);
}

// Length counts repeats while the postings hold one item per distinct term: "refund refund policy"
// has length 3, with refund at frequency 2 and policy at 1.
std::uint32_t KnowledgeIndex::add_document(std::uint32_t entry, std::string phrasing) {
    std::unordered_map<std::string, std::uint32_t> frequencies;
    std::uint32_t length = 0;
    for (auto& term : match_terms(phrasing)) {
        ++length;
        ++frequencies[std::move(term)];
    }
    std::uint32_t number = 0;
    if (free_documents_.empty()) {
        documents_.emplace_back();
        number = static_cast<std::uint32_t>(documents_.size() - 1);
    } else {
        number = free_documents_.back();
        free_documents_.pop_back();
    }
    documents_[number] = {entry, std::move(phrasing), length};
    for (auto& [term, frequency] : frequencies) {
        postings_[term].push_back({number, frequency});
    }
    ++live_documents_;
    total_length_ += length;
    return number;
}

// The terms are not stored but derived again from the phrasing, so match_terms must give the same
// result as when the document was added. Duplicates are removed so that each posting list is
// scanned once.
void KnowledgeIndex::drop_document(std::uint32_t number) {
    auto& document = documents_[number];
    auto terms = match_terms(document.phrasing);
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    for (const auto& term : terms) {
        const auto found = postings_.find(term);
        if (found == postings_.end()) {
            continue;
        }
        std::erase_if(found->second, [number](const Posting& posting) { return posting.document == number; });
        // Without this, terms that no document uses any more would pile up in the table.
        if (found->second.empty()) {
            postings_.erase(found);
        }
    }
    --live_documents_;
    // Has to come before the document is reset, which clears its length.
    total_length_ -= document.length;
    document = {};
    free_documents_.push_back(number);
}

// A known entry keeps its slot and order, so an edit does not change its place among equal scores;
// its documents are dropped and built anew, which covers phrasings added, changed or deleted.
void KnowledgeIndex::upsert(const KnowledgeEntry& entry) {
    std::uint32_t slot = 0;
    if (const auto known = slot_of_id_.find(entry.id); known != slot_of_id_.end()) {
        slot = known->second;
        for (const auto document : entries_[slot].documents) {
            drop_document(document);
        }
        entries_[slot].documents.clear();
    } else {
        slot = new_entry_slot();
        entries_[slot].id = entry.id;
        entries_[slot].order = next_order_++;
        slot_of_id_.emplace(entry.id, slot);
    }
    entries_[slot].answer = entry.answer;
    for (auto& phrasing : phrasings_of(entry.question)) {
        // A phrasing made up of function words or punctuation alone could never be found. Leaving
        // it out also keeps every live document at length 1 or more, so the average length that
        // ranked divides by is above zero.
        if (!match_terms(phrasing).empty()) {
            entries_[slot].documents.push_back(add_document(slot, std::move(phrasing)));
        }
    }
}

// An unknown id is ignored. An entry added again later gets a new order, behind those already
// present.
void KnowledgeIndex::remove(std::int64_t id) {
    const auto known = slot_of_id_.find(id);
    if (known == slot_of_id_.end()) {
        return;
    }
    auto& entry = entries_[known->second];
    for (const auto document : entry.documents) {
        drop_document(document);
    }
    entry = {};
    free_entries_.push_back(known->second);
    slot_of_id_.erase(known);
}

// The rarer the term, the higher its weight. With 5 live phrasings and a term in 3 of them, total
// is raised to 20 and the result is ln(1 + 17.5 / 3.5), about 1.79; with the real 5 it would be
// about 0.54. A term occurs in at most `total` documents, so the weight stays positive.
double KnowledgeIndex::idf(std::size_t documents_with_term) const {
    const auto n = static_cast<double>(documents_with_term);
    const auto total = std::max(static_cast<double>(live_documents_), background_documents);
    return std::log(1.0 + (total - n + 0.5) / (n + 0.5));
}

std::vector<KnowledgeMatch> KnowledgeIndex::ranked(std::string_view question, std::size_t limit,
                                                   double threshold) const {
    // Sorted and made unique so that a word repeated in the question counts once.
    auto terms = match_terms(question);
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    if (terms.empty() || limit == 0 || live_documents_ == 0) {
        return {};
    }
    const double average_length = static_cast<double>(total_length_) / static_cast<double>(live_documents_);
    std::unordered_map<std::uint32_t, double> document_scores;
    for (const auto& term : terms) {
        const auto found = postings_.find(term);
        if (found == postings_.end()) {
            continue;
        }
        const double weight = idf(found->second.size());
        for (const auto& posting : found->second) {
            const double tf = posting.frequency;
            // At average length norm is 1.2, so a term found once adds exactly its weight, found
            // twice 1.375 times that, and never as much as 2.2 times. In a document of twice the
            // average length norm is 2.1 and a single occurrence adds about 0.71 of the weight.
            const double norm = k1 * (1 - b + b * documents_[posting.document].length / average_length);
            document_scores[posting.document] += weight * tf * (k1 + 1) / (tf + norm);
        }
    }

    // Each entry scores as its best phrasing.
    struct Candidate {
        double score = 0;
        std::uint32_t document = 0;
    };
    std::unordered_map<std::uint32_t, Candidate> best_of_entry;
    for (const auto& [document, score] : document_scores) {
        // Taking the best phrasing instead of the sum keeps an entry from gaining rank merely by
        // listing many similar ones.
        auto& candidate = best_of_entry[documents_[document].entry];
        if (score > candidate.score) {
            candidate = {score, document};
        }
    }
    std::vector<std::pair<std::uint32_t, Candidate>> order;
    for (const auto& [entry, candidate] : best_of_entry) {
        if (candidate.score >= threshold) {
            order.emplace_back(entry, candidate);
        }
    }
    // Equal scores go to the entry added first. Without this rule their order would depend on the
    // hash map the candidates come from.
    const auto better = [this](const auto& left, const auto& right) {
        if (left.second.score != right.second.score) {
            return left.second.score > right.second.score;
        }
        return entries_[left.first].order < entries_[right.first].order;
    };
    // Sorts just the part that is returned when more entries qualify than were asked for.
    if (order.size() > limit) {
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(limit), order.end(),
                          better);
        order.resize(limit);
    } else {
        std::sort(order.begin(), order.end(), better);
    }
    std::vector<KnowledgeMatch> matches;
    matches.reserve(order.size());
    for (const auto& [entry, candidate] : order) {
        matches.push_back({entries_[entry].id, entries_[entry].answer,
                           documents_[candidate.document].phrasing, candidate.score});
    }
    return matches;
}

// Gives nullopt when no entry shares a term with the question or none reaches the threshold.
std::optional<KnowledgeMatch> KnowledgeIndex::best(std::string_view question, double threshold) const {
    auto matches = ranked(question, 1, threshold);
    return matches.empty() ? std::nullopt : std::optional(std::move(matches.front()));
}

// An estimate from capacities and assumed hash node sizes. Freed slots still count, since their
// places stay in the vectors for reuse.
std::size_t KnowledgeIndex::memory_bytes() const {
    std::size_t bytes = entries_.capacity() * sizeof(Entry) + documents_.capacity() * sizeof(Document);
    for (const auto& entry : entries_) {
        bytes += entry.answer.capacity() + entry.documents.capacity() * sizeof(std::uint32_t);
    }
    for (const auto& document : documents_) {
        bytes += document.phrasing.capacity();
    }
    // A hash node of the postings table: the term, its list and the links around them.
    constexpr std::size_t node_bytes = sizeof(std::string) + sizeof(std::vector<Posting>) + 2 * sizeof(void*);
    for (const auto& [term, postings] : postings_) {
        bytes += node_bytes + term.capacity() + postings.capacity() * sizeof(Posting);
    }
    bytes += slot_of_id_.size() * (sizeof(std::int64_t) + sizeof(std::uint32_t) + 2 * sizeof(void*));
    return bytes;
}

} // namespace corvana::server::chat
