/*
 * Keeps each conversation's translation setting and applies it to the agent's outgoing messages.
 * Translation on request reports every failure to the caller, whereas send treats translation as
 * optional and passes the agent's own words on when it cannot be done. The translator may be null,
 * which both paths test before using it. Provider calls are made outside any hold on the store, so
 * a slow provider does not keep the store occupied.
 */
#include "desk/translation_service.hpp"

#include "chat/chat_store.hpp"
#include "domain_error.hpp"
#include "log.hpp"
#include "utf8.hpp"

#include <utility>

namespace corvana::server::desk {

namespace {

constexpr const char* unknown_session = "会话不存在";

} // namespace

TranslationService::TranslationService(store::Store& store, chat::ConversationEngine& engine,
                                       const DeskOptions& options)
    : store_(store), engine_(engine), translator_(options.translator) {}

// The lookup includes the tenant, so another tenant's conversation is answered as not found.
chat::TranslationSetting TranslationService::setting(const auth::Caller& agent, std::string_view session_id) {
    auto setting = store_.read(
        [&](store::Database& db) { return chat::find_translation(db, agent.tenant(), session_id); });
    if (!setting) {
        throw DomainError(Failure::not_found, unknown_session);
    }
    return std::move(*setting);
}

void TranslationService::set_setting(const auth::Caller& agent, std::string_view session_id, bool enabled,
                                     std::string_view lang) {
    // An empty language means English, so a request that only switches translation on or off
    // resets the language to "en".
    const auto language = lang.empty() ? std::string_view("en") : lang;
    if (!is_language(language)) {
        throw DomainError(Failure::invalid, "不支持的语种");
    }
    store_.write([&](store::Database& db) {
        // set_translation takes no tenant, so this lookup is what confines the change to the
        // caller's own conversations. It shares the write with the update, so nothing can come
        // between them.
        if (!chat::find_translation(db, agent.tenant(), session_id)) {
            throw DomainError(Failure::not_found, unknown_session);
        }
        chat::set_translation(db, session_id, {enabled, std::string(language)});
    });
}

// The language is checked before the provider, so an unknown code is reported as invalid even when
// no translator is configured.
std::string TranslationService::translate(std::string_view text, std::string_view target) {
    if (!is_language(target)) {
        throw DomainError(Failure::invalid, "不支持的语种");
    }
    if (!translator_) {
        throw DomainError(Failure::unavailable, "翻译服务未配置");
    }
    try {
        return translator_->translate(text, target);
    } catch (const std::exception& failure) {
        // The provider's own message goes to the log only; the caller gets a general text.
        log::error(std::string("translation failed: ") + failure.what());
        throw DomainError(Failure::upstream_failed, "翻译服务暂不可用");
    }
}

chat::MessageRecord TranslationService::send(const auth::Caller& agent, std::string_view session_id,
                                             chat::MessageContent body) {
    // Whatever original text the caller supplied is discarded, so the field is filled only when a
    // translation really took place here.
    body.content_original.clear();
    // Media messages and blank text go out as they are, without a read of the setting.
    if (translator_ && body.media_type.empty() && !trim(body.content).empty()) {
        const auto setting = store_.read(
            [&](store::Database& db) { return chat::find_translation(db, agent.tenant(), session_id); });
        // A conversation that is not found is no error at this point; the message goes on to the
        // engine unchanged.
        if (setting && setting->enabled) {
            try {
                auto translated = translator_->translate(body.content, setting->lang);
                // Runs only once the translation has succeeded, so a failure leaves the body
                // untouched. With "en" set, "你好" may go out as content "Hello" with "你好" kept as
                // the original.
                body.content_original = std::exchange(body.content, std::move(translated));
            } catch (const std::exception& failure) {
                // The visitor still gets the message, in the agent's words.
                log::error(std::string("translation failed, sent untranslated: ") + failure.what());
            }
        }
    }
    return engine_.agent_message(session_id, agent, std::move(body));
}

} // namespace corvana::server::desk
