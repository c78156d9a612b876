/*
 * Keeps the pending codes in the sms_codes table, one row for each pair of conversation and
 * number. The functions open no transaction of their own, so a caller that combines them, as
 * use_code does with a look-up and a count update, runs them inside one store write. Expiry is
 * applied only by the sweep; a look-up returns an expired row like any other, and its caller
 * compares the time.
 */
#include "sms/code_store.hpp"

namespace corvana::server::sms {

using store::Statement;

// A row whose expires_at equals now is already expired, the same boundary as in use_code: with now
// 1000, expiry 1000 goes and 1001 stays.
std::int64_t sweep_codes(Database& db, std::int64_t now) {
    Statement sweep{db, "DELETE FROM sms_codes WHERE expires_at <= ?"};
    sweep.bind(1, now).run();
    Statement count{db, "SELECT count(*) FROM sms_codes"};
    count.step();
    return count.column_int(0);
}

void put_code(Database& db, std::string_view session_id, std::string_view mobile, const PendingCode& code) {
    // On conflict the hash, tries and expiry change together, so the earlier code stops matching
    // and its used tries are forgotten.
    Statement upsert{db, "INSERT INTO sms_codes (session_id, mobile, code_hash, attempts_left, expires_at)"
                         " VALUES (?, ?, ?, ?, ?) ON CONFLICT (session_id, mobile) DO UPDATE SET"
                         " code_hash = excluded.code_hash, attempts_left = excluded.attempts_left,"
                         " expires_at = excluded.expires_at"};
    upsert.bind(1, session_id)
        .bind(2, mobile)
        .bind(3, code.code_hash)
        .bind(4, code.attempts_left)
        .bind(5, code.expires_at)
        .run();
}

std::optional<PendingCode> find_code(Database& db, std::string_view session_id, std::string_view mobile) {
    Statement select{db, "SELECT code_hash, attempts_left, expires_at FROM sms_codes"
                         " WHERE session_id = ? AND mobile = ?"};
    select.bind(1, session_id).bind(2, mobile);
    if (!select.step()) {
        return std::nullopt;
    }
    // Column positions count from 0, bind positions from 1.
    return PendingCode{select.column_text(0), static_cast<int>(select.column_int(1)), select.column_int(2)};
}

void set_attempts_left(Database& db, std::string_view session_id, std::string_view mobile,
                       int attempts_left) {
    Statement update{db, "UPDATE sms_codes SET attempts_left = ? WHERE session_id = ? AND mobile = ?"};
    // Without a matching row this changes nothing and reports nothing.
    update.bind(1, attempts_left).bind(2, session_id).bind(3, mobile).run();
}

void remove_code(Database& db, std::string_view session_id, std::string_view mobile) {
    Statement remove{db, "DELETE FROM sms_codes WHERE session_id = ? AND mobile = ?"};
    remove.bind(1, session_id).bind(2, mobile).run();
}

} // namespace corvana::server::sms
