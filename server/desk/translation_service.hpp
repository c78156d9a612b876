// Live translation at the desk: a conversation's setting, translating a text on request, and the
// agent's message sent translated while the setting is on. The provider is the one in DeskOptions
// (none: not configured). Every call is scoped to the caller's tenant: a conversation of another
// tenant is unknown (Failure::not_found). Methods block on the database and the provider: call them
// from a worker thread.
#pragma once

#include "auth/caller.hpp"
#include "chat/engine.hpp"
#include "chat/records.hpp"
#include "desk/desk_options.hpp"
#include "desk/translation.hpp"
#include "store/store.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace corvana::server::desk {

class TranslationService {
  public:
    // The agent's messages go out through `engine`.
    TranslationService(store::Store& store, chat::ConversationEngine& engine, const DeskOptions& options);

    chat::TranslationSetting setting(const auth::Caller& agent, std::string_view session_id);
    // An empty `lang` means English. Failure::invalid for a language the desk does not offer.
    void set_setting(const auth::Caller& agent, std::string_view session_id, bool enabled,
                     std::string_view lang);

    // Failure::invalid for an unknown target, Failure::unavailable without a provider,
    // Failure::upstream_failed when it fails.
    std::string translate(std::string_view text, std::string_view target);

    // The agent's message; while translation is on for the conversation, the visitor gets it in the
    // visitor's language and the agent's wording is kept beside it. A failed translation sends the
    // agent's own words.
    chat::MessageRecord send(const auth::Caller& agent, std::string_view session_id,
                             chat::MessageContent body);

  private:
    store::Store& store_;
    chat::ConversationEngine& engine_;
    std::shared_ptr<Translator> translator_;
};

} // namespace corvana::server::desk
