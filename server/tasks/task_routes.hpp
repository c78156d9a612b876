// Background tasks under /api/tasks: GET /{id} shows one of the tenant's tasks as the page that
// started it polls it. Tenant administrators start the long work that makes tasks.
#pragma once

#include "auth/guarded_router.hpp"
#include "tasks/task_service.hpp"

namespace corvana::server::tasks {

void add_task_routes(auth::GuardedRouter& routes, TaskService& tasks);

} // namespace corvana::server::tasks
