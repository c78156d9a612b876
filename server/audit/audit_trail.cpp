/*
 * Turns audit entries into rows of audit_logs. `append` inserts through a database its caller
 * already holds and lets errors through, while `record` sets the time, opens a write around
 * `append` and logs a failure instead of throwing.
 */
#include "audit/audit_trail.hpp"

#include "log.hpp"

#include <exception>

namespace corvana::server::audit {

// These words must match the CHECK on the action column, or the insert is refused; a new action
// needs both changed.
std::string_view to_string(Action action) {
    switch (action) {
    case Action::create:
        return "create";
    case Action::update:
        return "update";
    case Action::delete_:
        return "delete";
    case Action::login:
        return "login";
    case Action::register_:
        return "register";
    case Action::other:
        break;
    }
    return "other";
}

void append(store::Database& db, const AuditEntry& entry) {
    store::Statement insert{db, "INSERT INTO audit_logs (tenant_id, user_id, username, role, module, action,"
                                " detail, path, ip, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    insert.bind(1, entry.tenant_id ? std::optional(entry.tenant_id->value) : std::nullopt)
        .bind(2, entry.user_id ? std::optional(entry.user_id->value) : std::nullopt)
        .bind(3, entry.username)
        .bind(4, entry.role)
        .bind(5, entry.module)
        .bind(6, to_string(entry.action))
        .bind(7, entry.detail)
        .bind(8, entry.path)
        .bind(9, entry.ip)
        .bind(10, entry.created_at);
    insert.run();
}

void AuditTrail::record(AuditEntry entry) const noexcept {
    try {
        // Replaces whatever created_at the caller had set.
        entry.created_at = to_unix_seconds(clock_());
        store_->write([&](store::Database& db) { append(db, entry); });
    } catch (...) {
        const auto error = std::current_exception();
        // Building the message or logging it can throw as well, and an exception leaving a
        // noexcept function would end the program.
        try {
            log::exception("audit entry (" + entry.module + " " + entry.path + ")", error);
        } catch (...) { // NOLINT(bugprone-empty-catch): nowhere left to report it
        }
    }
}

} // namespace corvana::server::audit
