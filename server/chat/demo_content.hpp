// What the demo tenant's visitor page answers with: a small knowledge base of an online shop's
// everyday questions, a welcome text, quick questions drawn from the knowledge and the default
// quick replies.
#pragma once

#include "auth/caller.hpp"
#include "store/store.hpp"

#include <cstdint>

namespace corvana::server::chat {

// Adds the demo knowledge and chat settings when the tenant has no knowledge yet; whether it did.
bool seed_demo_content(store::Store& store, auth::TenantId tenant, std::int64_t now);

} // namespace corvana::server::chat
