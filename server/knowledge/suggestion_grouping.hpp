// Grouping the questions that no knowledge entry answered, so that the console can suggest the
// entries worth adding: the same need worded differently ("怎么退货", "如何退货？", "退货流程是什么")
// lands in one group, with its most common wording and an answer to start from.
//
// Two questions are compared by cosine similarity over their terms: the knowledge search's terms
// (pairs of neighbouring CJK characters once function characters are set aside, Latin words) with
// interrogative phrases such as 如何, 多久, 什么时候 set aside too, plus each CJK character at a
// small weight so that "发票怎么开" still meets "怎么开发票". Identical questions (by question key)
// are counted once with their number; then, the most frequent first, each joins the group whose
// centroid it is most similar to when that reaches the threshold, or starts a group of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvana::server::knowledge {

struct UnresolvedQuestion {
    std::string text;
    std::string agent_answer; // what an agent replied, if one did
    std::string llm_answer;   // what the model replied, if it did
};

struct SuggestionGroup {
    std::string question; // the most common wording; ties go to the shortest
    std::size_t frequency = 0;
    std::string candidate_answer;
    std::string answer_source;        // "agent", "model", or "" without a candidate
    std::vector<std::size_t> members; // the questions of the group, as indices into the input
};

// Chosen in the middle of the range that groups the test fixture as expected (0.35 to 0.45): the
// loosest rewording there ("积分如何使用" against "积分怎么用") stays in its group up to 0.45, the closest
// different need ("发票抬头写错了能改吗" against the group of "怎么开发票") stays out from 0.35.
inline constexpr double grouping_threshold = 0.4;

// Groups by frequency, most frequent first; questions without a letter, digit or CJK character are
// left out. The candidate answer is the group's most common agent answer, else its most common
// model answer.
std::vector<SuggestionGroup> group_unresolved(const std::vector<UnresolvedQuestion>& questions,
                                              double threshold = grouping_threshold);

// The advice the console shows beside a group, e.g. "近 7 天出现 5 次，建议补充为标准问答".
std::string recommendation(const SuggestionGroup& group, int days);

} // namespace corvana::server::knowledge
