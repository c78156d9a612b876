/*
 * Hashes and verifies passwords with libsodium at a cost fixed in the constructor. The constructor
 * also prepares a decoy hash, which verify_nothing checks when there is no account to check
 * against.
 */
#include "auth/password.hpp"

#include "auth/random.hpp"

#include <array>
#include <sodium.h>
#include <stdexcept>

namespace corvana::server::auth {

PasswordHasher::PasswordHasher(PasswordCost cost)
    : opslimit_(cost == PasswordCost::interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                                  : crypto_pwhash_OPSLIMIT_MIN),
      memlimit_(cost == PasswordCost::interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                                  : crypto_pwhash_MEMLIMIT_MIN) {
    ensure_sodium();
    // hash() reads both limits, so they must be set by now. The decoy is made at this hasher's own
    // cost, which makes checking it as slow as checking a hash from hash().
    decoy_hash_ = hash(random_hex(16));
}

std::string PasswordHasher::hash(std::string_view password) const {
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), opslimit_, memlimit_,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    // libsodium ends the text with a NUL, so the string stops there and leaves out the rest of the
    // buffer.
    return {out.data()};
}

bool PasswordHasher::verify(std::string_view stored_hash, std::string_view password) {
    const std::string terminated(stored_hash); // libsodium wants a NUL-terminated hash
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verify_nothing(std::string_view password) const {
    // Only the time spent matters, so the result is dropped.
    static_cast<void>(verify(decoy_hash_, password));
}

} // namespace corvana::server::auth
