// The operation audit trail: one entry per console write and per sign-in, never changed or removed.
//
// Guarded routes declare their module and the router appends the entry once the handler has
// answered with success (see auth::GuardedRouter):
//
//     routes.post("/api/tickets", roles::tenant_admin, handler, audit::Audited{"tickets"});
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::audit {

enum class Action { create, update, delete_, login, register_, other };

std::string_view to_string(Action action);

struct AuditEntry {
    std::optional<auth::TenantId> tenant_id; // none for platform users and unknown sign-in names
    std::optional<auth::UserId> user_id;     // none for failed sign-ins
    std::string username;
    std::string role; // "admin", "agent", "superadmin"; empty when unknown
    std::string module;
    Action action = Action::other;
    std::string detail;
    std::string path; // without the query string
    std::string ip;
    std::int64_t created_at = 0;
};

void append(store::Database& db, const AuditEntry& entry);

// Where a request came from, for entries recorded away from the router (sign-ins).
struct Origin {
    std::string_view path;
    std::string_view ip;
};

// What a guarded write route declares to be audited: its module, and unless the HTTP method says it
// (POST create, PUT/PATCH update, DELETE delete) the action; a fixed detail replaces the default
// "METHOD path".
class Audited {
  public:
    explicit Audited(std::string_view module) : module_(module) {}

    Audited& as(Action action) {
        action_ = action;
        return *this;
    }
    Audited& detail(std::string_view text) {
        detail_ = text;
        return *this;
    }

    std::string_view module() const { return module_; }
    std::optional<Action> action() const { return action_; }
    std::string_view fixed_detail() const { return detail_; }

  private:
    std::string module_;
    std::optional<Action> action_;
    std::string detail_;
};

// Appends entries in a write of their own, stamped with the clock. Recording never throws: an entry
// that cannot be written is logged, and whatever was being answered is answered all the same.
class AuditTrail {
  public:
    AuditTrail(store::Store& store, Clock clock) : store_(&store), clock_(std::move(clock)) {}

    void record(AuditEntry entry) const noexcept;

  private:
    store::Store* store_;
    Clock clock_;
};

} // namespace corvana::server::audit
