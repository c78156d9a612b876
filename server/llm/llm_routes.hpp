// The tenant's language model under /api/admin/llm/config: GET shows whether the tenant has its own
// model (never the key) beside the platform's default, PUT {api_key, base_url, model} sets it or,
// with an empty key, switches it off. Tenant administrators only.
#pragma once

#include "auth/guarded_router.hpp"
#include "llm/llm_service.hpp"

namespace corvana::server::llm {

void add_llm_routes(auth::GuardedRouter& routes, LlmService& service);

} // namespace corvana::server::llm
