// Proving a visitor owns a phone number with a code sent by SMS.
//
// A code is 6 random digits for one open conversation and one number. It lasts 5 minutes, works
// once, and after 5 wrong tries it is void. Sending is limited per number (one a minute, five an hour) and
// per client address. Codes and counts are kept in the database, so that every server node over it
// checks the code another one sent, and the limits hold over them all.
//
// Messages go out through an SmsProvider. The only one here is the demo provider, which writes the
// code to the server's log instead of sending anything; without a provider, sending fails with a
// clear error.
#pragma once

#include "clock.hpp"
#include "limits/rate_limit.hpp"
#include "store/store.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corvana::server::chat {
class ConversationEngine;
} // namespace corvana::server::chat

namespace corvana::server::sms {

class SmsProvider {
  public:
    virtual ~SmsProvider() = default;
    virtual std::string_view name() const = 0;
    // Sends the code; throws std::exception when the message could not go out.
    virtual void send_code(std::string_view mobile, std::string_view code) = 0;
};

// Writes "demo SMS to 138****8000: code 123456" to the server log; sends nothing.
class DemoSmsProvider : public SmsProvider {
  public:
    std::string_view name() const override { return "demo"; }
    void send_code(std::string_view mobile, std::string_view code) override;
};

struct VerificationOptions {
    std::chrono::seconds code_ttl{std::chrono::minutes(5)};
    int max_attempts = 5;
    std::size_t per_mobile_per_minute = 1;
    std::size_t per_mobile_per_hour = 5;
    std::size_t per_address_per_hour = 20;
    std::size_t max_codes = 10'000; // pending codes held at once
};

// A mainland mobile number: 1, a digit 3 to 9, nine more digits.
bool is_mobile_number(std::string_view text);

// "138****8000" for an 11-digit number, else the text unchanged.
std::string masked_mobile(std::string_view mobile);

class PhoneVerification {
  public:
    // `provider` may be null: no SMS service is configured. Proven numbers are recorded on the
    // visitors' conversations.
    PhoneVerification(store::Store& store, chat::ConversationEngine& conversations,
                      std::shared_ptr<SmsProvider> provider, Clock clock, VerificationOptions options = {});

    bool configured() const { return provider_ != nullptr; }

    // Sends a new code for the conversation (voiding an earlier one). Failure::not_found for a
    // conversation that is unknown or gone, Failure::invalid for a malformed number,
    // Failure::too_many with the wait when sending too often, Failure::unavailable without a
    // provider or when it fails.
    void send_code(std::string_view session_id, std::string_view mobile, std::string_view client_address);

    // Uses up the code when it is right and records the number as the visitor's, proven.
    // Failure::not_found for a conversation that is unknown or gone, Failure::invalid with the reason
    // for a wrong code.
    void check_code(std::string_view session_id, std::string_view mobile, std::string_view code);

  private:
    void require_open_conversation(std::string_view session_id);
    void use_code(std::string_view session_id, std::string_view mobile, std::string_view code);

    store::Store& store_;
    chat::ConversationEngine& conversations_;
    std::shared_ptr<SmsProvider> provider_;
    Clock clock_;
    VerificationOptions options_;
    limits::RateLimit per_mobile_minute_;
    limits::RateLimit per_mobile_hour_;
    limits::RateLimit per_address_;
};

} // namespace corvana::server::sms
