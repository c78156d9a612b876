/*
 * Reads the name and phone stored for one conversation.
 */
#include "chat/session_lookup.hpp"

namespace corvana::server::chat {

std::optional<SessionCustomer> session_customer(store::Database& db, auth::TenantId tenant,
                                                std::string_view session_id) {
    // The tenant is part of the condition, so another tenant's session id finds no row, just like
    // an unknown one.
    store::Statement select{
        db, "SELECT customer_name, customer_phone FROM chat_sessions WHERE id = ? AND tenant_id = ?"};
    select.bind(1, session_id).bind(2, tenant.value);
    if (!select.step()) {
        return std::nullopt;
    }
    return SessionCustomer{select.column_text(0), select.column_text(1)};
}

} // namespace corvana::server::chat
