/*
 * Builds a trie of the normalised words, links it into an automaton and runs messages through it.
 * The constructor inserts the words byte by byte, and link() then adds the fallbacks that step()
 * follows, so linking has to come after the last insertion. scan() normalises the message the same
 * way as the words, since the automaton compares plain bytes.
 */
#include "chat/sensitive_words.hpp"

#include "chat/text_folding.hpp"

#include <algorithm>
#include <deque>

namespace corvana::server::chat {

namespace {

constexpr std::uint32_t root = 0;
// Zero can mean both because no edge leads back to the root: new nodes are numbered from 1.
constexpr std::uint32_t missing = 0;

} // namespace

std::string normalised_for_matching(std::string_view text) {
    std::string normalised;
    normalised.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = fold(next_code_point(text, at));
        if (is_word_character(c)) {
            append_utf8(normalised, c);
        }
    }
    return normalised;
}

SensitiveMatcher::SensitiveMatcher(const std::vector<SensitiveWord>& words) {
    for (const auto& word : words) {
        const auto pattern = normalised_for_matching(word.word);
        // An empty pattern would end at the root, where scan() stops following matches, so the
        // word would count in size() but never be reported.
        if (pattern.empty()) {
            continue;
        }
        std::uint32_t node = root;
        for (const char c : pattern) {
            const auto byte = static_cast<unsigned char>(c);
            auto next = child(node, byte);
            if (next == missing) {
                next = static_cast<std::uint32_t>(nodes_.size());
                nodes_.emplace_back();
                // Taken after emplace_back, which may move the nodes and leave an earlier
                // reference dangling.
                auto& edges = nodes_[node].edges;
                edges.insert(std::lower_bound(edges.begin(), edges.end(), std::pair{byte, std::uint32_t{0}}),
                             {byte, next});
            }
            node = next;
        }
        auto& entry = nodes_[node].entry;
        if (entry < 0) {
            entry = static_cast<std::int32_t>(entries_.size());
            entries_.push_back({word.word, word.action});
        } else if (entries_[entry].action == SensitiveAction::flag && word.action == SensitiveAction::block) {
            // Replaced in place, so the index held by the node stays valid.
            entries_[entry] = {word.word, SensitiveAction::block};
        }
    }
    link();
}

std::uint32_t SensitiveMatcher::child(std::uint32_t node, unsigned char byte) const {
    const auto& edges = nodes_[node].edges;
    // Child indices start at 1, so {byte, 0} sorts just before the edge for that byte.
    const auto found = std::lower_bound(edges.begin(), edges.end(), std::pair{byte, std::uint32_t{0}});
    return found != edges.end() && found->first == byte ? found->second : missing;
}

// Breadth first, so that every shorter suffix is linked before the nodes that fall back to it.
void SensitiveMatcher::link() {
    std::deque<std::uint32_t> queue;
    for (const auto& [byte, next] : nodes_[root].edges) {
        root_edges_[byte] = next;
        queue.push_back(next);
    }
    while (!queue.empty()) {
        const auto node = queue.front();
        queue.pop_front();
        for (const auto& [byte, next] : nodes_[node].edges) {
            // With "she" and "he", "sh" falls back to "h"; stepping on from there by "e" reaches
            // "he", which becomes both fallback and next_match of "she".
            const auto fallback = step(nodes_[node].fallback, byte);
            nodes_[next].fallback = fallback;
            nodes_[next].next_match = nodes_[fallback].entry >= 0 ? fallback : nodes_[fallback].next_match;
            queue.push_back(next);
        }
    }
}

std::uint32_t SensitiveMatcher::step(std::uint32_t node, unsigned char byte) const {
    while (node != root) {
        if (const auto next = child(node, byte); next != missing) {
            return next;
        }
        node = nodes_[node].fallback;
    }
    return root_edges_[byte];
}

SensitiveScan SensitiveMatcher::scan(std::string_view text) const {
    SensitiveScan result;
    if (entries_.empty()) {
        return result;
    }
    std::vector<bool> reported(entries_.size());
    const auto report = [&](std::int32_t entry) {
        if (reported[entry]) {
            return;
        }
        reported[entry] = true;
        const auto& [word, action] = entries_[entry];
        (action == SensitiveAction::block ? result.blocked : result.flagged).push_back(word);
    };
    std::uint32_t node = root;
    for (const char c : normalised_for_matching(text)) {
        node = step(node, static_cast<unsigned char>(c));
        // Walks the entries ending at this byte, longest first: "she", then "he".
        for (auto match = nodes_[node].entry >= 0 ? node : nodes_[node].next_match; match != root;
             match = nodes_[match].next_match) {
            report(nodes_[match].entry);
        }
    }
    return result;
}

std::size_t SensitiveMatcher::size() const {
    return entries_.size();
}

} // namespace corvana::server::chat
