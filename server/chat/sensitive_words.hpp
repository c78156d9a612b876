// Words an administrator does not want in conversations: `block` ones stop a message, `flag` ones
// mark it for review. All words are looked for at once, in one pass over the message, by an
// Aho–Corasick automaton over their normalised UTF-8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvana::server::chat {

enum class SensitiveAction { block, flag };

struct SensitiveWord {
    std::int64_t id = 0;
    std::string word;
    SensitiveAction action = SensitiveAction::block;
};

struct SensitiveScan {
    // Words (as the administrator typed them) of `block` entries found, no repeats, in the order
    // they end in the text.
    std::vector<std::string> blocked;
    std::vector<std::string> flagged; // same for `flag`
    bool blocks() const { return !blocked.empty(); }
    bool flags() const { return !flagged.empty(); }
};

// Normalised form used on both sides: full-width ASCII to half-width, ideographic space to space,
// lower case (ASCII and what else is cheap), and characters that are neither letters, digits nor CJK
// removed (spaces, punctuation, symbols, emoji, zero-width characters) — so "违 禁 词", "违*禁*词",
// "ＶＩＯＬＡＴＥ" and "Vio-late" match their words. Malformed bytes are removed like symbols.
std::string normalised_for_matching(std::string_view text);

// Words that normalise alike are one entry: it blocks when any of them blocks, and is reported as
// the first of them (among the blocking ones, when it blocks). Words that normalise to nothing are
// left out.
class SensitiveMatcher {
  public:
    SensitiveMatcher() = default;
    explicit SensitiveMatcher(const std::vector<SensitiveWord>& words);
    SensitiveScan scan(std::string_view text) const; // one pass over the text
    std::size_t size() const;                        // the entries (distinct normalised words)

  private:
    struct Entry {
        std::string word;
        SensitiveAction action;
    };
    struct Node {
        std::vector<std::pair<unsigned char, std::uint32_t>> edges; // sorted by byte
        std::uint32_t fallback = 0;   // the longest proper suffix that is also a node
        std::uint32_t next_match = 0; // the longest proper suffix that ends an entry (0: none)
        std::int32_t entry = -1;      // the entry ending here
    };

    std::uint32_t child(std::uint32_t node, unsigned char byte) const;
    std::uint32_t step(std::uint32_t node, unsigned char byte) const;
    void link();

    std::vector<Node> nodes_{Node{}};
    std::array<std::uint32_t, 256> root_edges_{}; // the root's transitions, all 256 (0: stay at the root)
    std::vector<Entry> entries_;
};

} // namespace corvana::server::chat
