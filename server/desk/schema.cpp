/*
 * Defines the table behind the agents' status and skills and exposes it as a span over data that
 * lives for the whole run.
 */
#include "desk/schema.hpp"

#include <array>

namespace corvana::server::desk {

namespace {

// The defaults let a first write supply only status or only skills. The CHECK list must agree with
// agent_statuses.
constexpr std::string_view presence_table = R"sql(
CREATE TABLE agent_presence (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    status TEXT NOT NULL DEFAULT 'online'
        CHECK (status IN ('online', 'busy', 'break', 'summary', 'offline')),
    skills TEXT NOT NULL DEFAULT '[]',
    updated_at INTEGER NOT NULL
);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{3, presence_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::desk
