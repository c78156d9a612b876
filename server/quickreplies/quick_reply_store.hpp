// The SQL of a tenant's quick replies, the canned texts agents send from the workbench. Each
// function runs inside the caller's hold on the store (Store::read / Store::write).
#pragma once

#include "auth/caller.hpp"
#include "store/sqlite.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::quickreplies {

using auth::TenantId;
using store::Database;

struct QuickReplyForm {
    std::string category;
    std::string title;
    std::string content;
    std::int64_t sort = 0;
    bool active = true;
};

struct QuickReply {
    std::int64_t id = 0;
    QuickReplyForm form;
    std::int64_t usage_count = 0;
};

struct DefaultReply {
    std::string_view category;
    std::string_view title;
    std::string_view content;
};

// The replies a new tenant can start from, in order.
std::span<const DefaultReply> default_quick_replies();

// Every reply of the tenant, enabled or not, by sort then id.
std::vector<QuickReply> all_quick_replies(Database& db, TenantId tenant);

std::int64_t insert_quick_reply(Database& db, TenantId tenant, const QuickReplyForm& form, std::int64_t now);
// Whether the tenant has that reply (and it was changed).
bool update_quick_reply(Database& db, TenantId tenant, std::int64_t id, const QuickReplyForm& form,
                        std::int64_t now);
bool set_quick_reply_active(Database& db, TenantId tenant, std::int64_t id, bool active, std::int64_t now);
bool delete_quick_reply(Database& db, TenantId tenant, std::int64_t id);

// Adds the default replies when the tenant has none at all; how many it added.
std::int64_t seed_default_quick_replies(Database& db, TenantId tenant, std::int64_t now);

} // namespace corvana::server::quickreplies
