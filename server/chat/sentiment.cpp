#include "chat/sentiment.hpp"

#include "chat/phrase_scanner.hpp"

#include <algorithm>
#include <cmath>

namespace corvana::server::chat {

namespace {

using enum PhraseRole;

struct LexiconGroup {
    PhraseRole role;
    double weight;
    std::vector<const char*> texts;
};

// Weights: a negative cue raises negativity by its weight, a positive one (negative weight here)
// lowers it.
const std::vector<Phrase>& lexicon() {
    static const std::vector<Phrase> phrases = [] {
        const LexiconGroup groups[] = {
            // Insults, accusations, fury.
            {cue,
             1.5,
             {"垃圾", "骗子", "坑人", "气死", "忍无可忍", "态度恶劣", "恶心", "滚", "欺诈", "骗钱", "scam",
              "fraud", "worst", "wtf", "rip off", "ripoff", "furious", "disgusting"}},
            {cue, 1.2, {"烦死"}},
            // Complaints, anger, disappointment.
            {cue, 1.0, {"投诉",       "太差",       "很差",         "差劲",          "差评",      "生气",
                        "愤怒",       "失望",       "无语",         "退钱",          "不满",      "糟糕",
                        "离谱",       "骗人",       "忽悠",         "没用",          "受不了",    "搞什么",
                        "什么玩意",   "举报",       "angry",        "terrible",      "awful",     "horrible",
                        "useless",    "ridiculous", "disappointed", "disappointing", "complaint", "complain",
                        "refund now", "pathetic",   "unacceptable", "hate"}},
            // Annoyance.
            {cue, 0.8, {"不好", "太慢", "不怎么样", "bad", "annoying", "annoyed"}},
            {cue, 0.6, {"烦", "不行", "poor"}},
            // Praise and thanks.
            {cue, -1.0, {"满意", "好评", "不错", "很好", "great", "excellent", "satisfied", "perfect"}},
            {cue,
             -0.8,
             {"谢谢", "感谢", "开心", "喜欢", "给力", "棒", "thanks", "thank you", "good", "helpful", "love",
              "appreciate"}},
            {cue, -0.6, {"靠谱"}},
            {negator, 0, {"不",       "没",      "没有",   "别",      "不是",  "并不",    "从不",
                          "not",      "no",      "never",  "without", "don't", "doesn't", "didn't",
                          "isn't",    "aren't",  "wasn't", "weren't", "can't", "cannot",  "won't",
                          "wouldn't", "haven't", "hasn't", "dont",    "isnt",  "didnt",   "cant"}},
            {intensifier,
             0,
             {"很", "非常", "太", "特别", "超", "超级", "真的", "极其", "十分", "简直", "so", "very",
              "really", "extremely", "totally", "absolutely"}},
            // Polite or neutral phrases that hold a cue.
            {neutral, 0, {"麻烦你", "麻烦您", "不好意思", "不过", "不客气", "没关系", "no problem"}},
        };
        std::vector<Phrase> list;
        for (const auto& group : groups) {
            for (const auto* text : group.texts) {
                list.push_back({text, group.role, group.weight});
            }
        }
        return list;
    }();
    return phrases;
}

constexpr double intensified = 1.5;
constexpr double emphasis_step = 0.25;
constexpr int most_emphasis = 4;

std::vector<Phrase> with_strong_cues(const std::vector<std::string>& strong_cues) {
    // Listed first: a rule's keyword takes the place of a lexicon entry of the same text.
    std::vector<Phrase> phrases;
    phrases.reserve(strong_cues.size() + lexicon().size());
    for (const auto& cue_text : strong_cues) {
        phrases.push_back({cue_text, cue, strong_cue_weight});
    }
    phrases.insert(phrases.end(), lexicon().begin(), lexicon().end());
    return phrases;
}

bool latin(const std::string& text) {
    return !text.empty() && static_cast<unsigned char>(text.front()) < 0x80;
}

Sentiment judge(const PhraseScanner& scanner, std::string_view text) {
    const auto scanned = scanner.scan(text);
    Sentiment sentiment;
    double negative = 0;
    double positive = 0;
    for (const auto& hit : scanned.cues) {
        const auto& phrase = scanner.phrase(hit.phrase);
        const double strength = std::abs(phrase.weight) * (hit.intensified ? intensified : 1.0);
        if (phrase.weight > 0 && !hit.negated_by) {
            negative += strength;
            sentiment.cues.push_back(phrase.text);
        } else if (phrase.weight < 0 && hit.negated_by) {
            negative += strength;
            const auto& negator = scanner.phrase(*hit.negated_by).text;
            sentiment.cues.push_back(negator + (latin(negator) ? " " : "") + phrase.text);
        } else if (phrase.weight < 0) {
            positive += strength;
        }
    }
    const int emphasis = std::min(most_emphasis, scanned.emphatic_runs + scanned.shouted_words);
    const double raw = std::max(0.0, negative * (1 + emphasis_step * emphasis) - positive);
    sentiment.negativity = raw / (1 + raw);
    return sentiment;
}

} // namespace

// The verdict, step by step:
//  1. The message is searched for the lexicon above (longest entry first, no overlaps; Latin entries
//     as whole words, case and full width do not matter).
//  2. A negator (不 没 别 不是 not no never don't ...) at most two characters or words before a cue,
//     in the same clause, turns it around: negated praise counts as a complaint of the same weight
//     ("不满意", "not good"), a negated complaint counts for nothing ("不生气", "not bad").
//  3. An intensifier (很 非常 太 真的 so very really ...) as close before a cue multiplies its weight
//     by 1.5; one that stands after a negator ("不太满意") softens instead, so it is ignored.
//  4. negative = the sum of complaint weights; positive = the sum of praise weights.
//  5. Emphasis: each run of "!!", "？？？", "?!" and each all-capital English word of three or more
//     letters adds 25% to the negative sum, up to +100%. Emphasis alone ("？？？") stays 0.
//  6. raw = max(0, negative × emphasis − positive); negativity = raw / (1 + raw).
// So one plain complaint (1.0) gives 0.5, an insult (1.5) 0.6, two complaints 0.67, "很生气！！"
// (1.5 × 1.25) 0.65; thanks in the same message pull it back down.
Sentiment judge_sentiment(std::string_view text) {
    static const PhraseScanner scanner{lexicon()};
    return judge(scanner, text);
}

Sentiment judge_sentiment(std::string_view text, const std::vector<std::string>& strong_cues) {
    std::string key = "sentiment";
    for (const auto& cue : strong_cues) {
        key += '\x1f' + cue;
    }
    return judge(*remembered_scanner(key, [&] { return with_strong_cues(strong_cues); }), text);
}

} // namespace corvana::server::chat
