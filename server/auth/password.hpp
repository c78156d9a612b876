// Password hashes: Argon2id through libsodium, in its self-describing text form ("$argon2id$v=19$...").
#pragma once

#include <string>
#include <string_view>

namespace corvana::server::auth {

enum class PasswordCost {
    interactive, // libsodium's interactive limits (64 MiB, 2 passes): for real accounts
    minimal,     // the smallest limits libsodium allows: only for tests, where speed matters
};

class PasswordHasher {
  public:
    explicit PasswordHasher(PasswordCost cost = PasswordCost::interactive);

    std::string hash(std::string_view password) const;

    // Whether the password matches the stored hash; false for a malformed hash. The hash carries its
    // own limits, so hashes made at another cost still verify.
    static bool verify(std::string_view stored_hash, std::string_view password);

    // The work of one verify() against an account that does not exist, so that a wrong username
    // takes as long to refuse as a wrong password.
    void verify_nothing(std::string_view password) const;

  private:
    unsigned long long opslimit_;
    std::size_t memlimit_;
    std::string decoy_hash_;
};

} // namespace corvana::server::auth
