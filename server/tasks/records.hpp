// The records of background tasks: long work (training a model, later inspections and large
// exports) that a request starts and a page follows by polling its task.
#pragma once

#include "auth/caller.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::tasks {

enum class TaskStatus { pending, running, done, failed, canceled };

std::string_view to_string(TaskStatus status);
std::optional<TaskStatus> status_from_string(std::string_view text);

struct Task {
    std::int64_t id = 0;
    auth::TenantId tenant;
    std::string kind; // what the work is: "intent_training" ...
    TaskStatus status = TaskStatus::pending;
    std::string payload; // JSON text: {"result": ...} once done, "" before
    std::string error;   // why it failed, "" otherwise
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};

} // namespace corvana::server::tasks
