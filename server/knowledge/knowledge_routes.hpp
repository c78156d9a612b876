// The console's knowledge (tenant administrators): entries (/api/admin/knowledge, with a CSV import),
// the questions the bot missed (/api/admin/knowledge/miss), the template catalogue (/api/templates)
// and the improvement suggestions drawn from the misses (/api/analytics/suggestions).
#pragma once

#include "auth/guarded_router.hpp"
#include "clock.hpp"
#include "knowledge/suggestions.hpp"
#include "store/store.hpp"

namespace corvana::server::knowledge {

void add_knowledge_routes(auth::GuardedRouter& routes, store::Store& store, Clock clock);
void add_template_routes(auth::GuardedRouter& routes, store::Store& store, Clock clock);
void add_suggestion_routes(auth::GuardedRouter& routes, SuggestionService& suggestions);

} // namespace corvana::server::knowledge
