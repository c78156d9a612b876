/*
 * Issues codes to visitors' phones and checks what they type back. Sending passes the
 * conversation, number, provider and rate checks in that order, hands the code to the provider,
 * then stores only its hash. Checking decides and records the outcome in one write transaction,
 * and only a right code leads on to the conversation engine, which records the number. Refusals
 * leave both paths as DomainError.
 */
#include "sms/verification.hpp"

#include "auth/random.hpp"
#include "chat/engine.hpp"
#include "domain_error.hpp"
#include "log.hpp"
#include "sms/code_store.hpp"

#include <sodium.h>

namespace corvana::server::sms {

namespace {

// Draws evenly from 0 to 999999 and pads on the left with zeros, so 4217 becomes "004217". Without
// the padding, use_code would refuse such a code for its length.
std::string six_digits() {
    // libsodium must be initialised before its generator is used.
    auth::ensure_sodium();
    const auto value = randombytes_uniform(1'000'000);
    auto text = std::to_string(value);
    return std::string(6 - text.size(), '0') + text;
}

[[noreturn]] void too_often(std::chrono::seconds wait) {
    throw DomainError::too_many("发送过于频繁，请稍后再试", wait);
}

std::string code_hash(std::string_view code) {
    return auth::to_hex(auth::sha256(code));
}

// The outcome carried out of the transaction in use_code, so that the exception is thrown outside
// it. void_now means this wrong try was the last one and the row is gone.
enum class CodeCheck { right, wrong, void_now, expired };

} // namespace

void DemoSmsProvider::send_code(std::string_view mobile, std::string_view code) {
    log::info("demo SMS to " + masked_mobile(mobile) + ": code " + std::string(code) + " (nothing was sent)");
}

bool is_mobile_number(std::string_view text) {
    // The size test comes first, so the indexing after it cannot read past a short text.
    return text.size() == 11 && text[0] == '1' && text[1] >= '3' && text[1] <= '9' &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string masked_mobile(std::string_view mobile) {
    if (mobile.size() != 11) {
        return std::string(mobile);
    }
    return std::string(mobile.substr(0, 3)) + "****" + std::string(mobile.substr(7));
}

// The limits are built from clock_ because the clock parameter has been moved from by then; this
// needs clock_ declared before them in the class.
PhoneVerification::PhoneVerification(store::Store& store, chat::ConversationEngine& conversations,
                                     std::shared_ptr<SmsProvider> provider, Clock clock,
                                     VerificationOptions options)
    : store_(store), conversations_(conversations), provider_(std::move(provider)), clock_(std::move(clock)),
      options_(options), per_mobile_minute_(store, "sms_mobile_minute", options.per_mobile_per_minute,
                                            std::chrono::minutes(1), clock_),
      per_mobile_hour_(store, "sms_mobile_hour", options.per_mobile_per_hour, std::chrono::hours(1), clock_),
      per_address_(store, "sms_address", options.per_address_per_hour, std::chrono::hours(1), clock_) {}

// The session id is what admits the visitor, as on the visitor channel.
void PhoneVerification::require_open_conversation(std::string_view session_id) {
    // An id of any length but 32 is refused without a look-up, with the same answer as an unknown
    // one.
    if (session_id.size() != 32 || !conversations_.session(session_id)) {
        throw DomainError(Failure::not_found, "会话不存在或已失效");
    }
}

void PhoneVerification::send_code(std::string_view session_id, std::string_view mobile,
                                  std::string_view client_address) {
    require_open_conversation(session_id);
    if (!is_mobile_number(mobile)) {
        throw DomainError(Failure::invalid, "请输入正确的手机号");
    }
    if (!provider_) {
        throw DomainError(Failure::unavailable, "短信服务未配置");
    }
    // acquire returns a wait only when it refuses. The limits come after the other checks, so a
    // malformed number or a missing provider uses up nothing, and a repeat within the minute never
    // reaches the hourly counts.
    if (const auto wait = per_mobile_minute_.acquire(mobile)) {
        too_often(*wait);
    }
    if (const auto wait = per_mobile_hour_.acquire(mobile)) {
        too_often(*wait);
    }
    if (const auto wait = per_address_.acquire(client_address)) {
        too_often(*wait);
    }
    auto code = six_digits();
    // Sending comes before storing: when the provider throws, nothing is written and an earlier
    // code for this number stays as it was.
    try {
        provider_->send_code(mobile, code);
    } catch (const std::exception& failure) {
        // The provider's own message goes to the log only; the visitor gets a general one.
        log::error("sms: " + std::string(provider_->name()) + " provider: " + failure.what());
        throw DomainError(Failure::unavailable, "短信发送失败，请稍后再试");
    }
    const auto now = to_unix_seconds(clock_());
    // With the default five minutes, a code stored at 1000 expires at 1300: still accepted at
    // 1299, refused at 1300.
    const PendingCode pending{code_hash(code), options_.max_attempts, now + options_.code_ttl.count()};
    const bool stored = store_.write([&](store::Database& db) {
        // The sweep runs first, so that only live codes count toward max_codes.
        if (sweep_codes(db, now) >= static_cast<std::int64_t>(options_.max_codes)) {
            return false;
        }
        put_code(db, session_id, mobile, pending);
        return true;
    });
    if (!stored) {
        throw DomainError(Failure::unavailable, "短信服务繁忙，请稍后再试");
    }
}

void PhoneVerification::check_code(std::string_view session_id, std::string_view mobile,
                                   std::string_view code) {
    require_open_conversation(session_id);
    // Throws unless the code is right, so the next line sees only a proven number.
    use_code(session_id, mobile, code);
    conversations_.verify_phone(session_id, mobile);
}

void PhoneVerification::use_code(std::string_view session_id, std::string_view mobile,
                                 std::string_view code) {
    if (!is_mobile_number(mobile)) {
        throw DomainError(Failure::invalid, "请输入正确的手机号");
    }
    // Refused before the row is read, so a malformed code costs no try.
    if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string_view::npos) {
        throw DomainError(Failure::invalid, "请输入 6 位验证码");
    }
    const auto now = to_unix_seconds(clock_());
    const auto given = code_hash(code);
    // Decided and recorded in one transaction, then reported: a refusal must not undo the count.
    const auto check = store_.write([&](store::Database& db) {
        const auto pending = find_code(db, session_id, mobile);
        // A missing row and an expired one get the same answer; removing a missing row does
        // nothing.
        if (!pending || pending->expires_at <= now) {
            remove_code(db, session_id, mobile);
            return CodeCheck::expired;
        }
        // sodium_memcmp reads given.size() bytes from both sides, so the sizes must agree first.
        // It takes the same time wherever the hashes differ.
        if (pending->code_hash.size() != given.size() ||
            sodium_memcmp(pending->code_hash.data(), given.data(), given.size()) != 0) {
            // attempts_left still includes the current try. Starting from 5, four wrong tries
            // leave 4, 3, 2 and 1; the fifth finds 1 and removes the row.
            if (pending->attempts_left <= 1) {
                remove_code(db, session_id, mobile);
                return CodeCheck::void_now;
            }
            set_attempts_left(db, session_id, mobile, pending->attempts_left - 1);
            return CodeCheck::wrong;
        }
        // Removing the row makes the code work once: a repeat finds nothing and is told it has
        // expired.
        remove_code(db, session_id, mobile);
        return CodeCheck::right;
    });
    switch (check) {
    case CodeCheck::right:
        return;
    case CodeCheck::wrong:
        throw DomainError(Failure::invalid, "验证码错误");
    case CodeCheck::void_now:
        throw DomainError(Failure::invalid, "验证码错误次数过多，请重新获取");
    case CodeCheck::expired:
        throw DomainError(Failure::invalid, "验证码已失效，请重新获取");
    }
}

} // namespace corvana::server::sms
