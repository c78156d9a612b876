/*
 * Checks a reply's form, then runs one store function inside a single read or write of the store.
 * The tenant is taken from the caller each time, so an id of another tenant behaves like one that
 * does not exist. The store functions report a missing row as false or an empty optional, which
 * becomes a DomainError here.
 */
#include "quickreplies/quick_reply_service.hpp"

#include "domain_error.hpp"
#include "form_rules.hpp"
#include "quickreplies/quick_reply_store.hpp"
#include "utf8.hpp"

#include <utility>

namespace corvana::server::quickreplies {

namespace {

constexpr std::size_t max_content_chars = 2000;
constexpr std::size_t max_title_chars = 64;
constexpr std::size_t max_category_chars = 32;
constexpr std::int64_t max_sort = 9999;

// Trims first, so content made only of blanks counts as empty and outer blanks do not count
// towards the lengths. Title and category may be empty. Sort values 0 and 9999 pass, 10000 is
// refused.
QuickReplyForm checked(QuickReplyForm form) {
    form.category = trim(form.category);
    form.title = trim(form.title);
    form.content = trim(form.content);
    if (form.content.empty()) {
        throw DomainError(Failure::invalid, "话术内容不能为空");
    }
    check_length(form.content, max_content_chars, "话术内容");
    check_length(form.title, max_title_chars, "标题");
    check_length(form.category, max_category_chars, "分类");
    if (form.sort < 0 || form.sort > max_sort) {
        throw DomainError(Failure::invalid, "排序应为 0 到 9999 的整数");
    }
    return form;
}

// False means that no row matched the id and tenant, so the write before it changed no reply.
void require_found(bool found) {
    if (!found) {
        throw DomainError(Failure::not_found, unknown_reply);
    }
}

} // namespace

QuickReplyService::QuickReplyService(store::Store& store, Clock clock)
    : store_(store), clock_(std::move(clock)) {}

std::vector<QuickReply> QuickReplyService::all(const auth::Caller& caller) {
    return store_.read([&](store::Database& db) { return all_quick_replies(db, caller.tenant()); });
}

std::vector<QuickReply> QuickReplyService::enabled(const auth::Caller& caller) {
    return store_.read([&](store::Database& db) { return enabled_quick_replies(db, caller.tenant()); });
}

std::int64_t QuickReplyService::create(const auth::Caller& caller, QuickReplyForm form) {
    // Checked before the write starts, so a refused form never reaches the store.
    const auto reply = checked(std::move(form));
    return store_.write(
        [&](store::Database& db) { return insert_quick_reply(db, caller.tenant(), reply, now()); });
}

void QuickReplyService::rewrite(const auth::Caller& caller, std::int64_t id, QuickReplyForm form) {
    const auto reply = checked(std::move(form));
    require_found(store_.write(
        [&](store::Database& db) { return update_quick_reply(db, caller.tenant(), id, reply, now()); }));
}

void QuickReplyService::set_active(const auth::Caller& caller, std::int64_t id, bool active) {
    require_found(store_.write(
        [&](store::Database& db) { return set_quick_reply_active(db, caller.tenant(), id, active, now()); }));
}

void QuickReplyService::remove(const auth::Caller& caller, std::int64_t id) {
    require_found(
        store_.write([&](store::Database& db) { return delete_quick_reply(db, caller.tenant(), id); }));
}

std::int64_t QuickReplyService::seed_defaults(const auth::Caller& caller) {
    // The test for existing replies and the inserts belong in one write; split up, two requests
    // could both find the tenant empty and seed it twice.
    return store_.write(
        [&](store::Database& db) { return seed_default_quick_replies(db, caller.tenant(), now()); });
}

std::string QuickReplyService::use(const auth::Caller& caller, std::int64_t id) {
    // A write although it answers text, because the use is counted in the same step.
    auto content =
        store_.write([&](store::Database& db) { return use_quick_reply(db, caller.tenant(), id); });
    if (!content) {
        throw DomainError(Failure::not_found, unusable_reply);
    }
    return std::move(*content);
}

} // namespace corvana::server::quickreplies
