/*
 * Runs the create, list, update and delete calls on the bots of the caller's tenant. Create and
 * rewrite first send the form through checked, which throws or hands back a cleaned form, so a
 * refused form never opens a write. The SQL then runs in a callback given to the store, with the
 * tenant taken from the caller. Rewrite and remove learn from its bool whether that tenant has the
 * bot, and throw not_found through require_found if not.
 */
#include "bots/bot_service.hpp"

#include "domain_error.hpp"
#include "form_rules.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <utility>

namespace corvana::server::bots {

namespace {

constexpr std::size_t max_name_chars = 32;
constexpr std::size_t max_description_chars = 1000;
constexpr std::size_t max_keywords = 100;
constexpr std::size_t max_keyword_chars = 32;

BotForm checked(BotForm form) {
    // Trimmed before the checks, so a name of nothing but spaces counts as blank and outer spaces
    // use up none of the length limit.
    form.name = std::string(trim(form.name));
    form.description = std::string(trim(form.description));
    if (form.name.empty()) {
        throw DomainError(Failure::invalid, "机器人名称不能为空");
    }
    check_length(form.name, max_name_chars, "机器人名称");
    check_length(form.description, max_description_chars, "机器人简介");
    // The unqualified channel_types is the list of five known channels, so the cap passed here is
    // five; the loop below then refuses a name outside that list.
    form.channel_types =
        checked_text_list(form.channel_types, channel_types.size(), max_keyword_chars, "生效渠道");
    for (const auto& channel : form.channel_types) {
        if (std::ranges::find(channel_types, channel) == channel_types.end()) {
            throw DomainError(Failure::invalid, "未知的渠道：" + channel);
        }
    }
    form.routing_keywords =
        checked_text_list(form.routing_keywords, max_keywords, max_keyword_chars, "触发关键词");
    return form;
}

void require_found(bool found) {
    if (!found) {
        throw DomainError(Failure::not_found, unknown_bot);
    }
}

} // namespace

BotService::BotService(store::Store& store, Clock clock) : store_(store), clock_(std::move(clock)) {}

std::vector<Bot> BotService::all(const auth::Caller& caller) {
    return store_.read([&](store::Database& db) { return all_bots(db, caller.tenant()); });
}

std::int64_t BotService::create(const auth::Caller& caller, BotForm form) {
    const auto bot = checked(std::move(form));
    return store_.write([&](store::Database& db) { return insert_bot(db, caller.tenant(), bot, now()); });
}

void BotService::rewrite(const auth::Caller& caller, std::int64_t id, BotForm form) {
    const auto bot = checked(std::move(form));
    require_found(
        store_.write([&](store::Database& db) { return update_bot(db, caller.tenant(), id, bot, now()); }));
}

void BotService::remove(const auth::Caller& caller, std::int64_t id) {
    require_found(store_.write([&](store::Database& db) { return delete_bot(db, caller.tenant(), id); }));
}

} // namespace corvana::server::bots
