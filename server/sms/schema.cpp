#include "sms/schema.hpp"

#include <array>
#include <string_view>

namespace corvana::server::sms {

namespace {

// The code sent for a conversation and a number, known only by its SHA-256 digest, until it is
// used, voided by wrong tries or expired (Unix seconds). In the database so that the code sent by one
// server node is checked by any other.
constexpr std::string_view codes_table = R"sql(
CREATE TABLE sms_codes (
    session_id TEXT NOT NULL REFERENCES chat_sessions(id) ON DELETE CASCADE,
    mobile TEXT NOT NULL,
    code_hash TEXT NOT NULL,
    attempts_left INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    PRIMARY KEY (session_id, mobile)
);
CREATE INDEX sms_codes_by_expiry ON sms_codes(expires_at);
)sql";

constexpr std::array pieces{
    store::SchemaPiece{5, codes_table},
};

} // namespace

std::span<const store::SchemaPiece> schema() {
    return pieces;
}

} // namespace corvana::server::sms
