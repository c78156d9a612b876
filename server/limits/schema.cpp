#include "limits/schema.hpp"

#include <array>
#include <string_view>

namespace corvana::server::limits {

namespace {

// Every counted event (a failed sign-in, a text message sent, an upload) of one limit's scope and
// subject (an account digest, a phone number, a client address), at Unix seconds. Kept in the
// database so that every server node over it counts the same events; rows that have left their
// window are swept as new ones come.
constexpr std::string_view events_table = R"sql(
CREATE TABLE rate_events (
    scope TEXT NOT NULL,
    subject TEXT NOT NULL,
    at INTEGER NOT NULL
);
CREATE INDEX rate_events_by_subject ON rate_events(scope, subject, at);
CREATE INDEX rate_events_by_time ON rate_events(scope, at);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{5, events_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::limits
