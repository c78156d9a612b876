/*
 * Seals short secrets into printable text and opens them again under one 32-byte key. The two
 * factories obtain the key, from hex digits or from a file, and put it in guarded memory that
 * copies of the box share. seal() and open() mirror each other: prefix, then base64 of nonce,
 * ciphertext and tag, so a change to the layout in one must be made in the other. Failure to get a
 * key throws, while a value that cannot be opened gives nullopt.
 */
#include "secrets/secret_box.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvana::server::secrets {

namespace {

// open() turns away whatever lacks this prefix, so changing it makes every value sealed before
// unreadable.
constexpr std::string_view version_prefix = "v1:";
constexpr auto base64_variant = sodium_base64_VARIANT_ORIGINAL;

// sodium_init returns 1 when the library is already initialised, so calling this from both
// factories is harmless; only a negative result is a failure. It must come before the key is
// allocated.
void require_sodium() {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

// Reads errno, so call it before anything else that may change errno.
std::string system_error(const std::string& what, const std::filesystem::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// Closes a file descriptor when it goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

// Owns one guarded allocation. It cannot be copied, which would free the memory twice; boxes share
// it through a shared_ptr instead.
class SecretBox::Key {
  public:
    Key() : bytes_(static_cast<unsigned char*>(sodium_malloc(key_bytes))) {
        if (bytes_ == nullptr) {
            throw std::runtime_error("no guarded memory for the secret key");
        }
    }
    ~Key() { sodium_free(bytes_); } // wipes it first
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    unsigned char* data() { return bytes_; }
    const unsigned char* data() const { return bytes_; }

  private:
    unsigned char* bytes_;
};

SecretBox SecretBox::from_hex_key(std::string_view hex) {
    require_sodium();
    auto key = std::make_shared<Key>();
    std::size_t decoded = 0;
    const char* end = nullptr;
    // The length is tested first, so the decoder never sees more than fits the key. With no
    // characters to ignore, a space or colon stops decoding early, and the test on `end` then
    // refuses the text. Upper and lower case digits both pass.
    if (hex.size() != 2 * key_bytes ||
        sodium_hex2bin(key->data(), key_bytes, hex.data(), hex.size(), nullptr, &decoded, &end) != 0 ||
        decoded != key_bytes || end != hex.data() + hex.size()) {
        throw std::invalid_argument("the secret key must be 64 hex digits");
    }
    return SecretBox(std::move(key));
}

SecretBox SecretBox::from_key_file(const std::filesystem::path& file) {
    require_sodium();
    auto key = std::make_shared<Key>();

    // Created only when missing (O_EXCL), so two nodes starting at once never write two keys.
    const FileDescriptor created{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (created.get() >= 0) {
        randombytes_buf(key->data(), key_bytes);
        if (::write(created.get(), key->data(), key_bytes) != static_cast<ssize_t>(key_bytes) ||
            ::fsync(created.get()) != 0) {
            // The message is built before the removal, which could overwrite errno. The file is
            // removed because a partial key left behind would fail the size check at every later
            // start.
            const auto message = system_error("cannot write the secret key file", file);
            std::filesystem::remove(file);
            throw std::runtime_error(message);
        }
        return SecretBox(std::move(key));
    }
    // EEXIST is the one expected failure: the key is already there and is read below.
    if (errno != EEXIST) {
        throw std::runtime_error(system_error("cannot create the secret key file", file));
    }

    const FileDescriptor existing{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (existing.get() < 0 || ::fstat(existing.get(), &status) != 0) {
        throw std::runtime_error(system_error("cannot read the secret key file", file));
    }
    // Tests all six group and other bits: 0640 leaves 0040 and is refused, while 0600 and 0400
    // pass.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error("the secret key file " + file.string() +
                                 " may be read by others than its owner; make it mode 0600 (chmod 600)");
    }
    // The size is compared as well as the count read, since reading 32 bytes from a longer file
    // would succeed and silently use only its beginning.
    if (status.st_size != static_cast<off_t>(key_bytes) ||
        ::read(existing.get(), key->data(), key_bytes) != static_cast<ssize_t>(key_bytes)) {
        throw std::runtime_error("the secret key file " + file.string() + " must hold exactly " +
                                 std::to_string(key_bytes) + " bytes");
    }
    return SecretBox(std::move(key));
}

std::string SecretBox::seal(std::string_view plain) const {
    // Layout: 24 bytes of nonce, the ciphertext, then a 16-byte tag. A plain text of 5 bytes takes
    // 24 + 5 + 16 = 45 bytes, which become 60 base64 characters and 63 with the prefix.
    std::vector<unsigned char> sealed(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                                      crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
                                               reinterpret_cast<const unsigned char*>(plain.data()),
                                               plain.size(), nullptr, 0, nullptr, nonce, key_->data());

    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), base64_variant), '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), base64_variant);
    // The encoded length counts a terminating NUL, which must not become part of the stored text.
    text.resize(text.find('\0'));
    return std::string(version_prefix) + text;
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
    if (!sealed.starts_with(version_prefix)) {
        return std::nullopt;
    }
    const auto text = sealed.substr(version_prefix.size());
    // Base64 decodes to fewer bytes than it has characters, so the text's own length is always
    // room enough.
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // The last test guards the subtractions below, which would wrap around on a shorter value. The
    // minimum is 24 + 16 = 40 bytes, exactly what an empty plain text seals to.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          base64_variant) != 0 ||
        end != text.data() + text.size() ||
        length < crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
        return std::nullopt;
    }
    const unsigned char* nonce = bytes.data();
    const auto cipher_length = length - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    std::string plain(cipher_length - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long plain_length = 0;
    // Decryption checks the tag, so a changed byte in nonce, ciphertext or tag, or another key,
    // ends in nullopt and no partial text gets out.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()),
                                                   &plain_length, nullptr,
                                                   nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
                                                   cipher_length, nullptr, 0, nonce, key_->data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

} // namespace corvana::server::secrets
