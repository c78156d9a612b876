/*
 * Answers a poll for one task: takes the id from the path, has TaskService look it up for the
 * caller and writes the task as JSON.
 */
#include "tasks/task_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::tasks {

// The handler captures `tasks` by reference, so the service must outlive the routes.
void add_task_routes(auth::GuardedRouter& routes, TaskService& tasks) {
    routes.get("/api/tasks/{id}", auth::roles::tenant_admin,
               [&tasks](const http::RequestContext& request, const auth::Caller& caller) {
                   const auto id = http::numeric_id(request.param("id"));
                   if (!id) {
                       // A malformed id fails just as TaskService::find does for a missing task.
                       throw DomainError(Failure::not_found, unknown_task);
                   }
                   const auto task = tasks.find(caller, *id);
                   // `payload` goes out as a string that holds JSON text, not as a nested object,
                   // so the client parses it a second time.
                   return http::json_response(http::Status::ok, {{"id", task.id},
                                                                 {"kind", task.kind},
                                                                 {"status", to_string(task.status)},
                                                                 {"payload", task.payload},
                                                                 {"error", task.error},
                                                                 {"created_at", iso_time(task.created_at)},
                                                                 {"updated_at", iso_time(task.updated_at)}});
               });
}

} // namespace corvana::server::tasks
