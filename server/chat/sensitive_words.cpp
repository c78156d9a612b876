// STUB until merged
#include "chat/sensitive_words.hpp"
namespace corvana::server::chat {
std::string normalised_for_matching(std::string_view text) {
    std::string out;
    for (char c : text) { if (c != ' ') out += c; }
    return out;
}
SensitiveMatcher::SensitiveMatcher(const std::vector<SensitiveWord>& words) : words_(words) {}
SensitiveScan SensitiveMatcher::scan(std::string_view text) const {
    SensitiveScan scan;
    const auto t = normalised_for_matching(text);
    for (const auto& w : words_) {
        if (t.find(normalised_for_matching(w.word)) != std::string::npos) {
            (w.action == SensitiveAction::block ? scan.blocked : scan.flagged).push_back(w.word);
        }
    }
    return scan;
}
std::size_t SensitiveMatcher::size() const { return words_.size(); }
}
