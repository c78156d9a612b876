#include "sms/verification.hpp"

#include "auth/random.hpp"
#include "chat/engine.hpp"
#include "domain_error.hpp"
#include "log.hpp"

#include <sodium.h>

namespace corvana::server::sms {

namespace {

std::string six_digits() {
    auth::ensure_sodium();
    const auto value = randombytes_uniform(1'000'000);
    auto text = std::to_string(value);
    return std::string(6 - text.size(), '0') + text;
}

[[noreturn]] void too_often(std::chrono::seconds wait) {
    throw DomainError::too_many("发送过于频繁，请稍后再试", wait);
}

} // namespace

void DemoSmsProvider::send_code(std::string_view mobile, std::string_view code) {
    log::info("demo SMS to " + masked_mobile(mobile) + ": code " + std::string(code) + " (nothing was sent)");
}

bool is_mobile_number(std::string_view text) {
    return text.size() == 11 && text[0] == '1' && text[1] >= '3' && text[1] <= '9' &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string masked_mobile(std::string_view mobile) {
    if (mobile.size() != 11) {
        return std::string(mobile);
    }
    return std::string(mobile.substr(0, 3)) + "****" + std::string(mobile.substr(7));
}

PhoneVerification::PhoneVerification(chat::ConversationEngine& conversations,
                                     std::shared_ptr<SmsProvider> provider, Clock clock,
                                     VerificationOptions options)
    : conversations_(conversations), provider_(std::move(provider)), clock_(std::move(clock)),
      options_(options), per_mobile_minute_(options.per_mobile_per_minute, std::chrono::minutes(1), clock_),
      per_mobile_hour_(options.per_mobile_per_hour, std::chrono::hours(1), clock_),
      per_address_(options.per_address_per_hour, std::chrono::hours(1), clock_) {}

std::string PhoneVerification::key(std::string_view session_id, std::string_view mobile) {
    return std::string(session_id) + "|" + std::string(mobile);
}

void PhoneVerification::sweep(TimePoint now) {
    std::erase_if(pending_, [now](const auto& entry) { return entry.second.expires <= now; });
}

// The session id is what admits the visitor, as on the visitor channel.
void PhoneVerification::require_open_conversation(std::string_view session_id) {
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
    try {
        provider_->send_code(mobile, code);
    } catch (const std::exception& failure) {
        log::error("sms: " + std::string(provider_->name()) + " provider: " + failure.what());
        throw DomainError(Failure::unavailable, "短信发送失败，请稍后再试");
    }
    const auto now = clock_();
    const std::scoped_lock lock{mutex_};
    sweep(now);
    if (pending_.size() >= options_.max_codes) {
        throw DomainError(Failure::unavailable, "短信服务繁忙，请稍后再试");
    }
    pending_[key(session_id, mobile)] =
        Pending{std::move(code), now + options_.code_ttl, options_.max_attempts};
}

void PhoneVerification::check_code(std::string_view session_id, std::string_view mobile,
                                   std::string_view code) {
    require_open_conversation(session_id);
    use_code(session_id, mobile, code);
    conversations_.verify_phone(session_id, mobile);
}

void PhoneVerification::use_code(std::string_view session_id, std::string_view mobile,
                                 std::string_view code) {
    if (!is_mobile_number(mobile)) {
        throw DomainError(Failure::invalid, "请输入正确的手机号");
    }
    if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string_view::npos) {
        throw DomainError(Failure::invalid, "请输入 6 位验证码");
    }
    const auto now = clock_();
    const std::scoped_lock lock{mutex_};
    const auto found = pending_.find(key(session_id, mobile));
    if (found == pending_.end() || found->second.expires <= now) {
        if (found != pending_.end()) {
            pending_.erase(found);
        }
        throw DomainError(Failure::invalid, "验证码已失效，请重新获取");
    }
    auto& pending = found->second;
    if (sodium_memcmp(pending.code.data(), code.data(), 6) != 0) {
        if (--pending.attempts_left <= 0) {
            pending_.erase(found);
            throw DomainError(Failure::invalid, "验证码错误次数过多，请重新获取");
        }
        throw DomainError(Failure::invalid, "验证码错误");
    }
    pending_.erase(found);
}

} // namespace corvana::server::sms
