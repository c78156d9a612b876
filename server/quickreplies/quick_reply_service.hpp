// A tenant's quick replies: the console manages them all, agents pick the enabled ones and send
// them. The service owns the transactions, the rules of a reply's form and the clock; it answers
// with records and refuses with DomainError.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "quickreplies/records.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvana::server::quickreplies {

// The refusal for a reply that the caller's tenant does not have.
inline constexpr const char* unknown_reply = "话术不存在";
// The refusal for sending a reply that the tenant does not have or has disabled.
inline constexpr const char* unusable_reply = "话术不存在或已停用";

class QuickReplyService {
  public:
    QuickReplyService(store::Store& store, Clock clock);

    // Every reply of the caller's tenant, enabled or not, by sort then id.
    std::vector<QuickReply> all(const auth::Caller& caller);
    // The enabled replies, in the same order: what agents pick from.
    std::vector<QuickReply> enabled(const auth::Caller& caller);

    // The form is taken without the blanks around its texts. Failure::invalid when the content is
    // blank, a text is too long or the sort is outside 0..9999; Failure::not_found (unknown_reply)
    // for a reply the tenant does not have.
    std::int64_t create(const auth::Caller& caller, QuickReplyForm form);
    void rewrite(const auth::Caller& caller, std::int64_t id, QuickReplyForm form);
    void set_active(const auth::Caller& caller, std::int64_t id, bool active);
    void remove(const auth::Caller& caller, std::int64_t id);

    // Adds the default set to a tenant without any reply; how many it added.
    std::int64_t seed_defaults(const auth::Caller& caller);

    // An agent sends a reply: counts the use and answers its text. Failure::not_found when the
    // tenant has no such enabled reply (unusable_reply).
    std::string use(const auth::Caller& caller, std::int64_t id);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
};

} // namespace corvana::server::quickreplies
