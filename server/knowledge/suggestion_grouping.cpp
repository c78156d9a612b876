#include "knowledge/suggestion_grouping.hpp"

#include "chat/knowledge_index.hpp"
#include "chat/text_folding.hpp"
#include "knowledge/question_key.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace corvana::server::knowledge {

namespace {

// Ways of asking that the knowledge search's function characters do not cover; without them
// "退货流程是什么" and "怎么退货" would share little.
constexpr std::array<std::string_view, 15> stop_phrases{"怎么样", "为什么", "怎么办", "怎么弄", "咋办",
                                                        "咋弄",   "如何",   "怎样",   "时候",   "多久",
                                                        "几天",   "一下",   "流程",   "方法",   "步骤"};

// What a CJK character counts on its own, beside the pairs it is part of.
constexpr double character_weight = 0.5;

std::string without_stop_phrases(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto rest = text.substr(at);
        const auto* phrase = std::find_if(stop_phrases.begin(), stop_phrases.end(),
                                          [rest](std::string_view p) { return rest.starts_with(p); });
        if (phrase != stop_phrases.end()) {
            at += phrase->size();
        } else {
            kept += text[at++];
        }
    }
    return kept;
}

using TermId = std::uint32_t;
using Weights = std::vector<std::pair<TermId, double>>;

// A question as compared: its terms (pairs of characters, single characters standing alone, Latin
// words) and, at a lower weight, the CJK characters of those terms.
struct Features {
    Weights terms;
    Weights characters;
    double norm = 0;
};

class TermTable {
  public:
    TermId id(const std::string& term) {
        return ids_.try_emplace(term, static_cast<TermId>(ids_.size())).first->second;
    }
    std::size_t size() const { return ids_.size(); }

  private:
    std::unordered_map<std::string, TermId> ids_;
};

Weights weights_of(const std::unordered_map<TermId, double>& by_term) {
    Weights weights{by_term.begin(), by_term.end()};
    std::sort(weights.begin(), weights.end());
    return weights;
}

Features features_of(std::string_view text, TermTable& table) {
    std::unordered_map<TermId, double> terms;
    std::unordered_map<TermId, double> characters;
    for (const auto& term : chat::match_terms(without_stop_phrases(text))) {
        terms[table.id(term)] += 1;
        std::vector<char32_t> code_points;
        for (std::size_t at = 0; at < term.size();) {
            code_points.push_back(chat::next_code_point(term, at));
        }
        if (!chat::is_han(code_points.front())) {
            continue; // a Latin word
        }
        for (const auto c : code_points) {
            std::string character = "\x01"; // apart from the one-character terms
            chat::append_utf8(character, c);
            characters[table.id(character)] += character_weight / static_cast<double>(code_points.size());
        }
    }
    Features features{weights_of(terms), weights_of(characters), 0};
    for (const auto* weights : {&features.terms, &features.characters}) {
        for (const auto& [term, weight] : *weights) {
            features.norm += weight * weight;
        }
    }
    features.norm = std::sqrt(features.norm);
    return features;
}

// The questions with one key: counted once, compared once.
struct Bucket {
    std::size_t count = 0;
    Features features;
};

// Σ a·b over the terms that both lists (sorted by term) have.
double dot(const Weights& a, const Weights& b) {
    double sum = 0;
    auto from = b.begin();
    for (const auto& [term, weight] : a) {
        from = std::lower_bound(from, b.end(), term,
                                [](const auto& entry, TermId t) { return entry.first < t; });
        if (from == b.end()) {
            break;
        }
        if (from->first == term) {
            sum += weight * from->second;
        }
    }
    return sum;
}

// Adds `count` times `added` to `sum` (both sorted by term), telling `on_new_term` of each term that
// `sum` did not have; answers how much the squared norm of `sum` grew.
template <class OnNewTerm>
double add_into(Weights& sum, const Weights& added, double count, OnNewTerm on_new_term) {
    Weights merged;
    merged.reserve(sum.size() + added.size());
    double growth = 0;
    auto next = sum.begin();
    for (const auto& [term, weight] : added) {
        while (next != sum.end() && next->first < term) {
            merged.push_back(*next++);
        }
        double before = 0;
        if (next != sum.end() && next->first == term) {
            before = (next++)->second;
        } else {
            on_new_term(term);
        }
        const auto after = before + weight * count;
        growth += after * after - before * before;
        merged.emplace_back(term, after);
    }
    merged.insert(merged.end(), next, sum.end());
    sum = std::move(merged);
    return growth;
}

// The sum of its members' features.
struct Group {
    Weights terms;
    Weights characters;
    double squared_norm = 0;
};

// Only groups that share a term with a question are compared with it: shared characters alone reach
// about 0.2 at most (a character weighs a quarter of each pair it is in), far below the threshold.
// That keeps the work near linear when thousands of groups share common characters.
class Clustering {
  public:
    Clustering(std::size_t terms, double threshold) : postings_(terms), threshold_(threshold) {}

    std::size_t place(const Bucket& bucket) {
        const auto best = most_similar(bucket);
        const auto group = best.value_or(groups_.size());
        if (!best) {
            groups_.emplace_back();
            seen_.push_back(0);
        }
        add(group, bucket);
        return group;
    }

    std::size_t size() const { return groups_.size(); }

  private:
    std::optional<std::size_t> most_similar(const Bucket& bucket) {
        const auto& features = bucket.features;
        ++round_;
        std::optional<std::size_t> best;
        double best_similarity = threshold_;
        for (const auto& [term, weight] : features.terms) {
            for (const auto group : postings_[term]) {
                if (seen_[group] == round_) {
                    continue;
                }
                seen_[group] = round_;
                const auto& g = groups_[group];
                const auto similarity =
                    (dot(features.terms, g.terms) + dot(features.characters, g.characters)) /
                    (features.norm * std::sqrt(g.squared_norm));
                if (similarity >= best_similarity &&
                    (!best || similarity > best_similarity || group < *best)) {
                    best = group;
                    best_similarity = similarity;
                }
            }
        }
        return best;
    }

    void add(std::size_t group, const Bucket& bucket) {
        auto& g = groups_[group];
        const auto count = static_cast<double>(bucket.count);
        g.squared_norm += add_into(g.terms, bucket.features.terms, count,
                                   [&](TermId term) { postings_[term].push_back(group); });
        g.squared_norm += add_into(g.characters, bucket.features.characters, count, [](TermId) {});
    }

    std::vector<Group> groups_;
    std::vector<std::vector<std::size_t>> postings_; // term → groups whose centroid has it
    std::vector<std::size_t> seen_;                  // per group: the last round that compared it
    std::size_t round_ = 0;
    double threshold_;
};

// Counting texts to find the most common; ties go to the first `better` prefers, then the first seen.
class Tally {
  public:
    void add(const std::string& text) {
        if (text.empty()) {
            return;
        }
        const auto [entry, added] = counts_.try_emplace(text, 0);
        ++entry->second;
        if (added) {
            order_.push_back(text);
        }
    }

    template <class Better> std::string most_common(Better better) const {
        const std::string* best = nullptr;
        for (const auto& text : order_) {
            if (!best || counts_.at(text) > counts_.at(*best) ||
                (counts_.at(text) == counts_.at(*best) && better(text, *best))) {
                best = &text;
            }
        }
        return best ? *best : std::string{};
    }
    std::string most_common() const {
        return most_common([](const std::string&, const std::string&) { return false; });
    }
    bool empty() const { return order_.empty(); }

  private:
    std::unordered_map<std::string, std::size_t> counts_;
    std::vector<std::string> order_;
};

struct GroupTallies {
    std::size_t frequency = 0;
    Tally wordings;
    Tally agent_answers;
    Tally model_answers;
    std::vector<std::size_t> members;
};

SuggestionGroup suggestion_of(const GroupTallies& tallies) {
    SuggestionGroup group{tallies.wordings.most_common([](const std::string& a, const std::string& b) {
                              return utf8_length(a) < utf8_length(b);
                          }),
                          tallies.frequency, "", "", tallies.members};
    if (!tallies.agent_answers.empty()) {
        group.candidate_answer = tallies.agent_answers.most_common();
        group.answer_source = "agent";
    } else if (!tallies.model_answers.empty()) {
        group.candidate_answer = tallies.model_answers.most_common();
        group.answer_source = "model";
    }
    return group;
}

} // namespace

std::vector<SuggestionGroup> group_unresolved(const std::vector<UnresolvedQuestion>& questions,
                                              double threshold) {
    constexpr auto left_out = static_cast<std::size_t>(-1);
    std::vector<Bucket> buckets;
    std::vector<std::size_t> bucket_of(questions.size(), left_out);
    std::unordered_map<std::string, std::size_t> bucket_by_key;
    TermTable terms;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        auto key = question_key(questions[i].text);
        if (key.empty()) {
            continue;
        }
        const auto [found, added] = bucket_by_key.try_emplace(std::move(key), buckets.size());
        if (added) {
            buckets.push_back({0, features_of(questions[i].text, terms)});
        }
        ++buckets[found->second].count;
        bucket_of[i] = found->second;
    }

    // The most asked first, so that each group grows around its core wording.
    std::vector<std::size_t> order(buckets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&buckets](std::size_t a, std::size_t b) {
        return buckets[a].count > buckets[b].count;
    });
    Clustering clustering{terms.size(), threshold};
    std::vector<std::size_t> group_of_bucket(buckets.size());
    for (const auto bucket : order) {
        group_of_bucket[bucket] = clustering.place(buckets[bucket]);
    }

    std::vector<GroupTallies> tallies(clustering.size());
    for (std::size_t i = 0; i < questions.size(); ++i) {
        if (bucket_of[i] == left_out) {
            continue;
        }
        auto& tally = tallies[group_of_bucket[bucket_of[i]]];
        ++tally.frequency;
        tally.members.push_back(i);
        tally.wordings.add(std::string{trim(questions[i].text)});
        tally.agent_answers.add(std::string{trim(questions[i].agent_answer)});
        tally.model_answers.add(std::string{trim(questions[i].llm_answer)});
    }

    std::vector<SuggestionGroup> groups;
    groups.reserve(tallies.size());
    for (const auto& tally : tallies) {
        groups.push_back(suggestion_of(tally));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.frequency > b.frequency; });
    return groups;
}

std::string recommendation(const SuggestionGroup& group, int days) {
    auto text = "近 " + std::to_string(days) + " 天出现 " + std::to_string(group.frequency) +
                " 次，建议补充为标准问答";
    if (group.answer_source == "agent") {
        text += "，已有人工回答可直接采用";
    } else if (group.answer_source == "model") {
        text += "，可参考模型回答";
    }
    return text;
}

} // namespace corvana::server::knowledge
