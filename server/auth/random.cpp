/*
 * Wraps libsodium's random generator, SHA-256 and hex encoding. The functions that draw random
 * bytes or hash call ensure_sodium first, so callers need no set-up of their own.
 */
#include "auth/random.hpp"

#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace corvana::server::auth {

void ensure_sodium() {
    // A function-local static is initialised once even when threads race here. A failure is
    // remembered too, so every later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("libsodium cannot be initialised");
    }
}

std::string random_hex(std::size_t bytes) {
    ensure_sodium();
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex also writes a closing NUL: 32 bytes need 65 characters, and pop_back leaves
    // 64.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    sodium_memzero(raw.data(), raw.size());
    return hex;
}

std::string new_token() {
    return random_hex(32);
}

Digest sha256(std::string_view text) {
    ensure_sodium();
    Digest digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return digest;
}

std::string to_hex(const Digest& digest) {
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

std::string readable_password(std::size_t length) {
    ensure_sodium();
    static constexpr std::string_view alphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    password.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // randombytes_uniform avoids the bias of a plain remainder: with 56 characters, a random
        // byte modulo 56 would favour the first 32.
        password.push_back(alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))]);
    }
    return password;
}

} // namespace corvana::server::auth
