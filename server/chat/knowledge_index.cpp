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

const std::unordered_set<std::string>& function_words() {
    static const std::unordered_set<std::string> words{
        "a",  "an",   "the", "is",   "are",   "am",   "was",   "be",    "do",     "does", "did", "i",
        "me", "my",   "you", "your", "we",    "our",  "it",    "to",    "of",     "for",  "in",  "on",
        "at", "what", "how", "can",  "could", "when", "where", "which", "please", "and",  "or",  "with"};
    return words;
}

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
        if (run_.size() == 1) {
            std::string term;
            append_utf8(term, run_[0]);
            terms_.push_back(std::move(term));
        }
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

KnowledgeIndex::KnowledgeIndex(std::vector<KnowledgeEntry> entries) : entries_(std::move(entries)) {
    long total_length = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        for (auto& phrasing : phrasings_of(entries_[i].question)) {
            Document document{i, std::move(phrasing), {}, 0};
            for (auto& term : match_terms(document.phrasing)) {
                ++document.length;
                ++document.frequencies[std::move(term)];
            }
            if (document.length == 0) {
                continue;
            }
            for (const auto& [term, count] : document.frequencies) {
                ++document_frequency_[term];
            }
            total_length += document.length;
            documents_.push_back(std::move(document));
        }
    }
    average_length_ =
        documents_.empty() ? 0 : static_cast<double>(total_length) / static_cast<double>(documents_.size());
}

double KnowledgeIndex::idf(const std::string& term) const {
    const auto found = document_frequency_.find(term);
    const double n = found == document_frequency_.end() ? 0 : found->second;
    const auto total = std::max(static_cast<double>(documents_.size()), background_documents);
    return std::log(1.0 + (total - n + 0.5) / (n + 0.5));
}

std::vector<KnowledgeMatch> KnowledgeIndex::ranked(std::string_view question, std::size_t limit,
                                                   double threshold) const {
    auto terms = match_terms(question);
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    std::erase_if(terms, [this](const std::string& term) { return !document_frequency_.contains(term); });
    if (terms.empty() || limit == 0) {
        return {};
    }

    // Each entry scores as its best phrasing.
    std::vector<std::pair<double, const Document*>> best_of_entry(entries_.size(), {0.0, nullptr});
    for (const auto& document : documents_) {
        double score = 0;
        for (const auto& term : terms) {
            const auto found = document.frequencies.find(term);
            if (found == document.frequencies.end()) {
                continue;
            }
            const double tf = found->second;
            const double norm = k1 * (1 - b + b * document.length / average_length_);
            score += idf(term) * tf * (k1 + 1) / (tf + norm);
        }
        auto& [entry_score, entry_document] = best_of_entry[document.entry];
        if (score > entry_score) {
            entry_score = score;
            entry_document = &document;
        }
    }
    std::vector<std::size_t> order;
    for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
        if (best_of_entry[entry].second != nullptr && best_of_entry[entry].first >= threshold) {
            order.push_back(entry);
        }
    }
    // Ties go to the entry listed first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return best_of_entry[left].first > best_of_entry[right].first;
    });
    if (order.size() > limit) {
        order.resize(limit);
    }
    std::vector<KnowledgeMatch> matches;
    for (const auto entry : order) {
        const auto& [score, document] = best_of_entry[entry];
        matches.push_back({entries_[entry].id, entries_[entry].answer, document->phrasing, score});
    }
    return matches;
}

std::optional<KnowledgeMatch> KnowledgeIndex::best(std::string_view question, double threshold) const {
    auto matches = ranked(question, 1, threshold);
    return matches.empty() ? std::nullopt : std::optional(std::move(matches.front()));
}

} // namespace corvana::server::chat
