/*
 * Edits a tenant's word list and serves matchers built from it. add and remove go through a store
 * write, in which the SQL functions also raise the tenant's revision; neither touches the cache.
 * matcher compares the stored revision with the one its cached copy was built at and rebuilds when
 * they differ. The mutex guards the cache alone.
 */
#include "moderation/sensitive_service.hpp"

#include "domain_error.hpp"
#include "form_rules.hpp"
#include "moderation/sensitive_store.hpp"
#include "utf8.hpp"

#include <utility>

namespace corvana::server::moderation {

namespace {

constexpr std::size_t max_word_chars = 50;

chat::SensitiveAction action_of(std::string_view text) {
    if (text == "block") {
        return chat::SensitiveAction::block;
    }
    if (text == "flag") {
        return chat::SensitiveAction::flag;
    }
    throw DomainError(Failure::invalid, "动作应为拦截（block）或告警（flag）");
}

} // namespace

SensitiveWordService::SensitiveWordService(store::Store& store, Clock clock, std::size_t max_matchers)
    : store_(store), clock_(std::move(clock)), max_matchers_(max_matchers) {}

std::vector<chat::SensitiveWord> SensitiveWordService::all(const auth::Caller& caller) {
    return store_.read([&](store::Database& db) { return all_words(db, caller.tenant()); });
}

chat::SensitiveWord SensitiveWordService::add(const auth::Caller& caller, std::string_view word,
                                              std::string_view action) {
    const auto trimmed = std::string(trim(word));
    const auto kind = action_of(action);
    // Only this test uses the normalised form; what is stored and returned is the trimmed text as
    // it was typed.
    if (chat::normalised_for_matching(trimmed).empty()) {
        throw DomainError(Failure::invalid, "敏感词不能为空");
    }
    check_length(trimmed, max_word_chars, "敏感词");
    return store_.write([&](store::Database& db) {
        if (has_word(db, caller.tenant(), trimmed)) {
            throw DomainError(Failure::conflict, "该敏感词已存在");
        }
        // At 19999 words one more is let in; at 20000 the next is refused.
        if (count_words(db, caller.tenant()) >= max_words) {
            throw DomainError(Failure::conflict, "敏感词已达上限 20000 个");
        }
        return chat::SensitiveWord{insert_word(db, caller.tenant(), trimmed, kind, now()), trimmed, kind};
    });
}

void SensitiveWordService::remove(const auth::Caller& caller, std::int64_t id) {
    if (!store_.write([&](store::Database& db) { return delete_word(db, caller.tenant(), id); })) {
        throw DomainError(Failure::not_found, "敏感词不存在");
    }
}

std::shared_ptr<const chat::SensitiveMatcher> SensitiveWordService::matcher(store::Database& db,
                                                                            auth::TenantId tenant) {
    const auto revision = words_revision(db, tenant);
    {
        const std::lock_guard lock(mutex_);
        const auto found = cache_.find(tenant.value);
        if (found != cache_.end() && found->second.revision == revision) {
            return found->second.matcher;
        }
    }
    // Built without the lock, so a long list holds up no other tenant. Two threads may build the
    // same matcher at once; the later to store wins, and an entry under an older revision is
    // rebuilt on the next call.
    auto built = std::make_shared<const chat::SensitiveMatcher>(all_words(db, tenant));
    const std::lock_guard lock(mutex_);
    // A tenant already cached replaces its own entry; a new one at the limit empties the whole
    // map. Matchers already handed out live on through their shared_ptr.
    if (cache_.size() >= max_matchers_ && !cache_.contains(tenant.value)) {
        cache_.clear();
    }
    cache_[tenant.value] = {revision, built};
    return built;
}

} // namespace corvana::server::moderation
