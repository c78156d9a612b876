// The console's reading of a tenant's knowledge entries (the engine searches them through
// chat::KnowledgeBase; chat::insert_knowledge adds one).
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::server::knowledge {

struct KnowledgeItem {
    std::int64_t id = 0;
    std::string question;
    std::string answer;
    std::string category;
    std::string attachment;
    std::optional<std::int64_t> bot_id;
    bool active = true;
    std::int64_t hit_count = 0;
};

// Every entry of the tenant, newest first.
std::vector<KnowledgeItem> all_knowledge(store::Database& db, auth::TenantId tenant);

} // namespace corvana::server::knowledge
