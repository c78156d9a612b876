// The tenant administrators' flows under /api/flows: the editor's list, saves and publication, the
// debug run, the run records and the decisions on runs that wait for an approval.
#pragma once

#include "auth/guarded_router.hpp"
#include "flows/flow_service.hpp"

namespace corvana::server::flows {

void add_flow_routes(auth::GuardedRouter& routes, FlowService& flows);

} // namespace corvana::server::flows
