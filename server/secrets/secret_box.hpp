// Credentials that administrators enter (model keys, platform secrets) are kept sealed: encrypted and
// authenticated with XChaCha20-Poly1305 under the server's secret key, a fresh random nonce for each
// value. A sealed value is printable ("v1:" + base64 of nonce and ciphertext) and fits a TEXT column.
//
// The key is CORVANA_SECRET_KEY (64 hex digits) when given, else DATA_DIR/secret.key, created with
// mode 0600 on first start. Several nodes over one database must share it: the same environment
// variable, or the same file.
//
//     const auto box = SecretBox::from_key_file(data_dir / "secret.key");
//     put_setting(db, tenant, "llm.api_key", box.seal(key), now);
//     const auto key = box.open(*find_setting(db, tenant, "llm.api_key")); // nullopt when tampered
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::secrets {

class SecretBox {
  public:
    static constexpr std::size_t key_bytes = 32;

    // Reads the key file, or creates it (32 random bytes, mode 0600) when it is missing. Throws
    // std::runtime_error when the file is readable by others than its owner or is not 32 bytes.
    static SecretBox from_key_file(const std::filesystem::path& file);
    // Throws std::invalid_argument unless `hex` is 64 hex digits.
    static SecretBox from_hex_key(std::string_view hex);

    std::string seal(std::string_view plain) const;
    // The plain text; nullopt when the value was changed, sealed under another key or is no sealed
    // value at all.
    std::optional<std::string> open(std::string_view sealed) const;

  private:
    class Key; // in memory that libsodium guards and wipes
    explicit SecretBox(std::shared_ptr<const Key> key) : key_(std::move(key)) {}

    std::shared_ptr<const Key> key_;
};

} // namespace corvana::server::secrets
