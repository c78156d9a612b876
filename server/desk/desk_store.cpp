/*
 * Keeps each agent's presence row and reads two JSON values into plain containers: an agent's
 * skills and a tenant's channel priorities. A missing row or malformed JSON comes back as a
 * default rather than an error, so callers need no branch for it. Status and skills share one row
 * per user but are written by separate upserts, each leaving the other's column as it was.
 */
#include "desk/desk_store.hpp"

#include "accounts/account_store.hpp"
#include "desk/desk_options.hpp"
#include "tenancy/tenant_settings.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::desk {

namespace {

using nlohmann::json;
using store::Statement;

// Parses with exceptions off: text that is not JSON, or not an array, gives no skills, and items
// that are not strings are dropped. So ["vip", 7] reads as just "vip".
std::vector<std::string> skills_of(std::string_view stored) {
    std::vector<std::string> skills;
    const auto list = json::parse(stored, nullptr, false);
    if (list.is_array()) {
        for (const auto& item : list) {
            if (item.is_string()) {
                skills.push_back(item.get<std::string>());
            }
        }
    }
    return skills;
}

} // namespace

// A user who has never saved anything has no row and gets Presence's own defaults, "online" with
// no skills, which match the column defaults in the schema.
Presence find_presence(Database& db, UserId user) {
    Statement select{db, "SELECT status, skills FROM agent_presence WHERE user_id = ?"};
    select.bind(1, user.value);
    if (!select.step()) {
        return {};
    }
    return {select.column_text(0), skills_of(select.column_text(1))};
}

// Names only the status column: an existing row keeps its skills, and a new one takes the table's
// default, an empty list.
void put_status(Database& db, UserId user, std::string_view status, std::int64_t now) {
    Statement upsert{db, "INSERT INTO agent_presence (user_id, status, updated_at) VALUES (?1, ?2, ?3)"
                         " ON CONFLICT (user_id) DO UPDATE SET status = ?2, updated_at = ?3"};
    upsert.bind(1, user.value).bind(2, status).bind(3, now);
    upsert.run();
}

void put_skills(Database& db, UserId user, const std::vector<std::string>& skills, std::int64_t now) {
    Statement upsert{db, "INSERT INTO agent_presence (user_id, skills, updated_at) VALUES (?1, ?2, ?3)"
                         " ON CONFLICT (user_id) DO UPDATE SET skills = ?2, updated_at = ?3"};
    upsert.bind(1, user.value).bind(2, json(skills).dump()).bind(3, now);
    upsert.run();
}

std::vector<Member> members(Database& db, TenantId tenant) {
    std::vector<Member> found;
    for (const auto& user : accounts::find_staff(db, tenant)) {
        found.push_back({user.id, accounts::display_name(user), find_presence(db, user.id).status});
    }
    return found;
}

std::map<std::string, int, std::less<>> channel_priority(Database& db, TenantId tenant) {
    std::map<std::string, int, std::less<>> priority;
    if (const auto stored = tenancy::find_setting(db, tenant, channel_priority_setting)) {
        const auto object = json::parse(*stored, nullptr, false);
        if (object.is_object()) {
            for (const auto& [channel, value] : object.items()) {
                // Entries that are not integers are skipped one by one, so a single bad value does
                // not lose the other channels' priorities.
                if (value.is_number_integer()) {
                    priority[channel] = value.get<int>();
                }
            }
        }
    }
    return priority;
}

} // namespace corvana::server::desk
