// Randomness and digests from libsodium: sign-in tokens, generated passwords.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvana::server::auth {

// Initialises libsodium once; safe to call from any thread, any number of times.
void ensure_sodium();

// `bytes` random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);

// A sign-in token: 256 random bits as 64 hex characters.
std::string new_token();

using Digest = std::array<unsigned char, 32>;

// SHA-256 of the text: the form in which tokens are stored and looked up.
Digest sha256(std::string_view text);

// The digest as 64 lower-case hex characters.
std::string to_hex(const Digest& digest);

// A password people can read and type: `length` characters from letters and digits without the
// look-alikes (0/O, 1/l/I), drawn uniformly.
std::string readable_password(std::size_t length = 12);

} // namespace corvana::server::auth
