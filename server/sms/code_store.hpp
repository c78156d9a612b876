// Pending verification codes (see schema.cpp). Times are Unix seconds.
#pragma once

#include "store/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::sms {

using store::Database;

struct PendingCode {
    std::string code_hash;
    int attempts_left = 0;
    std::int64_t expires_at = 0;
};

// Removes the expired codes; how many codes are still pending.
std::int64_t sweep_codes(Database& db, std::int64_t now);

// Puts the conversation's code for the number, replacing an earlier one.
void put_code(Database& db, std::string_view session_id, std::string_view mobile, const PendingCode& code);

std::optional<PendingCode> find_code(Database& db, std::string_view session_id, std::string_view mobile);

void set_attempts_left(Database& db, std::string_view session_id, std::string_view mobile, int attempts_left);

void remove_code(Database& db, std::string_view session_id, std::string_view mobile);

} // namespace corvana::server::sms
