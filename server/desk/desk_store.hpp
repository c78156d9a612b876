// The SQL of the agents' desk: each agent's presence and skills, and the quick replies and tickets
// the workbench reads. Each function runs inside the caller's hold on the store (Store::read /
// Store::write); none of them locks or opens a transaction itself.
#pragma once

#include "desk/records.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::desk {

using store::Database;

Presence find_presence(Database& db, UserId user);
void put_status(Database& db, UserId user, std::string_view status, std::int64_t now);
void put_skills(Database& db, UserId user, const std::vector<std::string>& skills, std::int64_t now);

// The tenant's agents and administrators, by id, with their presence.
std::vector<Member> members(Database& db, TenantId tenant);

// The queue priority of each channel the tenant named (setting channel_priority_setting).
std::map<std::string, int, std::less<>> channel_priority(Database& db, TenantId tenant);

} // namespace corvana::server::desk
