// The SQL of a tenant's bots: the only code that touches the bots table (and the bots' hold on
// knowledge entries). Each function runs inside the caller's hold on the store.
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::bots {

using auth::TenantId;
using store::Database;

// The channels a bot can serve.
inline constexpr std::array<std::string_view, 5> channel_types{"web", "wechat_mp", "miniapp", "douyin",
                                                               "wecom"};

struct BotForm {
    std::string name;
    std::string description;                // the persona the language model takes
    std::vector<std::string> channel_types; // empty: every channel
    std::vector<std::string> routing_keywords;
    bool is_default = false;
    bool active = true;
};

struct Bot {
    std::int64_t id = 0;
    BotForm form;
    std::int64_t default_order = 0; // larger: made a default later
    std::int64_t qa_count = 0;      // knowledge entries it owns
};

// Every bot of the tenant, by id, with its knowledge count.
std::vector<Bot> all_bots(Database& db, TenantId tenant);
std::optional<Bot> find_bot(Database& db, TenantId tenant, std::int64_t id);

std::int64_t insert_bot(Database& db, TenantId tenant, const BotForm& form, std::int64_t now);
// Whether the tenant has that bot. A bot that becomes a default now comes after every earlier default.
bool update_bot(Database& db, TenantId tenant, std::int64_t id, const BotForm& form, std::int64_t now);
// Deletes the bot; its knowledge entries become global ones. Whether the tenant had it.
bool delete_bot(Database& db, TenantId tenant, std::int64_t id);

} // namespace corvana::server::bots
