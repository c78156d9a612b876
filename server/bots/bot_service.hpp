// A tenant's bots as the console manages them. The service owns the transactions and the rules of a
// bot's form; it answers with records and refuses with DomainError.
#pragma once

#include "auth/caller.hpp"
#include "bots/bot_store.hpp"
#include "clock.hpp"
#include "store/store.hpp"

namespace corvana::server::bots {

inline constexpr const char* unknown_bot = "机器人不存在";

class BotService {
  public:
    BotService(store::Store& store, Clock clock);

    std::vector<Bot> all(const auth::Caller& caller);
    // Failure::invalid for a blank name, an unknown channel type or texts over their bounds;
    // Failure::not_found (unknown_bot) for a bot the tenant does not have.
    std::int64_t create(const auth::Caller& caller, BotForm form);
    void rewrite(const auth::Caller& caller, std::int64_t id, BotForm form);
    // Its own knowledge returns to the tenant's global knowledge in the same transaction.
    void remove(const auth::Caller& caller, std::int64_t id);

  private:
    std::int64_t now() const { return to_unix_seconds(clock_()); }

    store::Store& store_;
    Clock clock_;
};

} // namespace corvana::server::bots
