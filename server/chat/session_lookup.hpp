// What other domains may read of a conversation, inside their own hold on the store.
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::chat {

// Who the visitor of a conversation said they are.
struct SessionCustomer {
    std::string name;
    std::string phone;
};

// nullopt when the tenant has no such conversation.
std::optional<SessionCustomer> session_customer(store::Database& db, auth::TenantId tenant,
                                                std::string_view session_id);

} // namespace corvana::server::chat
