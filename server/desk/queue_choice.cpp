/*
 * Decides which queued conversation suits an agent, working only on the values passed in, with no
 * store or clock. choose_next gives each conversation a rank and keeps the highest; the middle
 * part of the rank is the number of skills matching_skills finds. Channel codes are normalised by
 * channel_code first, so that skills and priorities are compared with the same spelling.
 */
#include "desk/queue_choice.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

namespace corvana::server::desk {

namespace {

struct Topic {
    std::string_view skill;
    std::array<std::string_view, 8> words; // empty words are unused
};

// The words that show what a visitor needs, per topic of the desk's preset skills.
constexpr std::array topics{
    Topic{"售后", {"售后", "退货", "退款", "换货", "维修", "保修", "质量", "坏了"}},
    Topic{"投诉", {"投诉", "差评", "举报", "太差", "态度", "骗", "不满", "曝光"}},
    Topic{"售前", {"售前", "价格", "多少钱", "优惠", "购买", "下单", "库存", "有货"}},
    Topic{"技术", {"技术", "故障", "报错", "无法", "不能用", "登录", "安装", "闪退"}},
    Topic{"咨询", {"咨询", "请问", "了解", "介绍", "", "", "", ""}},
    Topic{"财务", {"财务", "发票", "付款", "支付", "账单", "对账", "扣款", "转账"}},
};

std::string channel_of(const QueuedConversation& conversation) {
    return channel_code(conversation.source);
}

// The first rule that holds settles it: the channel, then a complaint hand-over, then the topic's
// words, then the skill's own text. A skill outside the topic table can therefore still match by
// channel or by its text.
bool calls_for(const QueuedConversation& conversation, std::string_view skill) {
    // An empty string is found in every text, so without this an empty skill would match every
    // conversation.
    if (skill.empty()) {
        return false;
    }
    if (skill == channel_of(conversation)) {
        return true;
    }
    // A conversation handed over for negative emotion counts as a complaint even if the visitor
    // used none of the complaint words.
    if (skill == "投诉" && conversation.trigger_type == "negative_emotion") {
        return true;
    }
    const auto& text = conversation.visitor_text;
    const auto* const topic = std::ranges::find(topics, skill, &Topic::skill);
    if (topic != topics.end() && std::ranges::any_of(topic->words, [&](std::string_view word) {
            // Unused slots in the word array are empty and would match any text, so they have to
            // be skipped.
            return !word.empty() && text.find(word) != std::string::npos;
        })) {
        return true;
    }
    return text.find(skill) != std::string::npos;
}

} // namespace

// A code starts with a lowercase letter, has at most 32 characters and uses only lowercase
// letters, digits and underscores. So "wechat" stays as it is, while a page address fails on its
// colon or slash and an empty source fails at once; both become "web".
std::string channel_code(std::string_view source) {
    const bool code =
        !source.empty() && source.size() <= 32 && source.front() >= 'a' && source.front() <= 'z' &&
        source.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string_view::npos;
    return code ? std::string(source) : std::string("web");
}

std::vector<std::string> matching_skills(const QueuedConversation& conversation,
                                         const std::vector<std::string>& skills) {
    std::vector<std::string> matched;
    for (const auto& skill : skills) {
        if (calls_for(conversation, skill)) {
            matched.push_back(skill);
        }
    }
    return matched;
}

// Tuples compare left to right, so a later part counts only when the earlier ones tie. With wechat
// at priority 2, a wechat conversation matching no skills and queued at 200 ranks (2, 0, -200) and
// beats a web one matching two skills and queued at 100, (0, 2, -100). Another wechat one queued
// at 150 ranks (2, 0, -150) and beats both.
std::optional<std::string> choose_next(const std::vector<QueuedConversation>& queue,
                                       const std::vector<std::string>& skills,
                                       const std::map<std::string, int, std::less<>>& channel_priority) {
    const QueuedConversation* chosen = nullptr;
    std::tuple<int, std::size_t, std::int64_t> chosen_rank{};
    for (const auto& conversation : queue) {
        const auto priority = channel_priority.find(channel_of(conversation));
        // Higher ranks first: priority, skills matched, then the earlier queue time.
        const std::tuple rank{priority == channel_priority.end() ? 0 : priority->second,
                              matching_skills(conversation, skills).size(), -conversation.queued_at};
        // The null test lets the first conversation in whatever its rank, since real ranks can be
        // below the zeroed start value. The strict comparison keeps the earlier entry of the queue
        // on a full tie.
        if (chosen == nullptr || rank > chosen_rank) {
            chosen = &conversation;
            chosen_rank = rank;
        }
    }
    return chosen == nullptr ? std::nullopt : std::optional(chosen->session_id);
}

} // namespace corvana::server::desk
