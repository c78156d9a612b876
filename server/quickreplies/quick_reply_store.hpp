// The SQL of a tenant's quick replies: the only code that touches the quick_replies table. Each
// function runs inside the caller's hold on the store (Store::read / Store::write); none of them
// locks, opens a transaction or decides a rule.
#pragma once

#include "auth/caller.hpp"
#include "quickreplies/records.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvana::server::quickreplies {

using auth::TenantId;
using store::Database;

// Every reply of the tenant, enabled or not, by sort then id.
std::vector<QuickReply> all_quick_replies(Database& db, TenantId tenant);
// The enabled replies, in the same order.
std::vector<QuickReply> enabled_quick_replies(Database& db, TenantId tenant);

std::int64_t insert_quick_reply(Database& db, TenantId tenant, const QuickReplyForm& form, std::int64_t now);
// Whether the tenant has that reply (and it was changed).
bool update_quick_reply(Database& db, TenantId tenant, std::int64_t id, const QuickReplyForm& form,
                        std::int64_t now);
bool set_quick_reply_active(Database& db, TenantId tenant, std::int64_t id, bool active, std::int64_t now);
bool delete_quick_reply(Database& db, TenantId tenant, std::int64_t id);

// Counts one use of the tenant's reply if it is enabled; its text, or nullopt when there is no
// such enabled reply.
std::optional<std::string> use_quick_reply(Database& db, TenantId tenant, std::int64_t id);

// The replies a new tenant can start from, in order.
std::span<const DefaultReply> default_quick_replies();

// Adds the default replies when the tenant has none at all; how many it added. The console reaches
// it through QuickReplyService::seed_defaults; the demonstration content calls it inside its own
// write, so that a new tenant's content arrives in one transaction.
std::int64_t seed_default_quick_replies(Database& db, TenantId tenant, std::int64_t now);

} // namespace corvana::server::quickreplies
