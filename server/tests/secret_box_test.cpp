// Sealed credentials: what seals opens again under the same key only, a changed value opens to
// nothing, and the key file is created private and refused when others may read it.
#include "auth/random.hpp"
#include "secrets/secret_box.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace corvana::server::secrets {
namespace {

namespace fs = std::filesystem;

// 64 hex digits make a key of 32 bytes.
const std::string hex_key(64, 'a');
// Differs from hex_key in the last digit alone, so a key whose end was ignored would be noticed.
const std::string other_hex_key = std::string(63, 'a') + "b";

// Gives each test a directory of its own under a random name, so runs side by side do not meet.
// The destructor removes it even when an assertion ended the test early.
class KeyFileTest : public ::testing::Test {
  protected:
    KeyFileTest() { fs::create_directories(dir); }
    ~KeyFileTest() override { fs::remove_all(dir); }

    // The temporary stream is closed at the end of its statement, so the bytes are written before
    // the permissions change. Setting them explicitly makes the result independent of the umask.
    void write_key_file(const std::string& bytes, fs::perms permissions) {
        std::ofstream{file, std::ios::binary} << bytes;
        fs::permissions(file, permissions);
    }

    fs::path dir = fs::temp_directory_path() / ("corvana-secret-" + auth::random_hex(6));
    // Built from dir, so it must stay declared after it.
    fs::path file = dir / "secret.key";
};

TEST(SecretBoxTest, WhatIsSealedOpensAgain) {
    const auto box = SecretBox::from_hex_key(hex_key);
    // The explicit length of 10 keeps the bytes after the embedded nul; without it the string
    // would end at "nul".
    const std::vector<std::string> plains{"", "sk-live-1234567890", "密钥：中文也行", std::string(10000, 'k'),
                                          std::string("nul\0inside", 10)};
    for (const auto& plain : plains) {
        const auto sealed = box.seal(plain);
        EXPECT_TRUE(sealed.starts_with("v1:")) << sealed;
        // Searching for an empty string always succeeds at position 0, so the empty case looks for
        // a control character that printable output cannot hold.
        EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain), std::string::npos) << "the plain text shows";
        EXPECT_TRUE(std::ranges::all_of(sealed, [](char c) { return c > 0x20 && c < 0x7f; })) << "printable";
        EXPECT_EQ(box.open(sealed), plain);
    }
    EXPECT_NE(box.seal("same"), box.seal("same")) << "a fresh nonce for each value";
}

TEST(SecretBoxTest, AChangedValueOrAnotherKeyOpensToNothing) {
    const auto box = SecretBox::from_hex_key(hex_key);
    // Opening has to tell a wrong result from a right one by itself: it gives nullopt for another
    // key or altered text, not garbled plain text.
    const auto sealed = box.seal("sk-live-1234567890");
    EXPECT_EQ(SecretBox::from_hex_key(other_hex_key).open(sealed), std::nullopt);

    // Any one character changed, wherever it is: in the nonce, the ciphertext or the tag.
    for (std::size_t at = 3; at < sealed.size() - 2; ++at) {
        auto changed = sealed;
        // Writes 'A', or 'B' where an 'A' already stands, so the character really changes each
        // time. The loop starts at 3 to leave the "v1:" prefix intact.
        changed[at] = changed[at] == 'A' ? 'B' : 'A';
        EXPECT_EQ(box.open(changed), std::nullopt) << "changed at " << at;
    }
    // Covers a missing or different prefix, a value cut or extended by four characters, and
    // contents too short or unreadable. The last is plain text that was never sealed: it opens to
    // nothing and is not handed back as it is.
    const std::vector<std::string> broken_values{std::string(),
                                                 std::string("v1:"),
                                                 sealed.substr(3),
                                                 "v2:" + sealed.substr(3),
                                                 sealed.substr(0, sealed.size() - 4),
                                                 sealed + "AAAA",
                                                 std::string("v1:!!!!"),
                                                 std::string("v1:AAAA"),
                                                 std::string("sk-live-1234567890")};
    for (const auto& broken : broken_values) {
        EXPECT_EQ(box.open(broken), std::nullopt) << broken;
    }
}

TEST(SecretBoxTest, AMalformedHexKeyIsRefused) {
    // Lengths of 31, 33 and 64 bytes are refused as well as the empty key. The "g" and the space
    // sit in strings of the right length, so only the digit check can catch them.
    const std::vector<std::string> malformed{std::string(),
                                             std::string(62, 'a'),
                                             std::string(66, 'a'),
                                             std::string(63, 'a') + "g",
                                             std::string(62, 'a') + " a",
                                             std::string(128, 'a')};
    for (const auto& hex : malformed) {
        EXPECT_THROW(SecretBox::from_hex_key(hex), std::invalid_argument) << hex;
    }
    // 22 digits and 42 zeros make 64; upper and lower case may be mixed.
    EXPECT_NO_THROW(SecretBox::from_hex_key("0123456789abcdefABCDEF" + std::string(42, '0')));
}

TEST_F(KeyFileTest, TheKeyFileIsCreatedPrivateAndKeepsItsKey) {
    // The fixture made only the directory, so this call creates the key file.
    const auto sealed = SecretBox::from_key_file(file).seal("kept across restarts");

    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(fs::file_size(file), SecretBox::key_bytes);

    EXPECT_EQ(SecretBox::from_key_file(file).open(sealed), "kept across restarts")
        << "the same key read back";
    // With the file gone a new key is made without an error, and values sealed under the old one
    // can no longer be opened.
    fs::remove(file);
    EXPECT_EQ(SecretBox::from_key_file(file).open(sealed), std::nullopt) << "a new key";
}

TEST_F(KeyFileTest, AKeyFileOthersMayReadOrOfTheWrongSizeIsRefused) {
    using fs::perms;
    // Each case breaks one rule: the first two have the right 32 bytes but open permissions, the
    // rest are private but of the wrong size.
    const struct {
        const char* what;
        std::string bytes;
        perms permissions;
    } cases[] = {
        {"world-readable", std::string(32, 'k'), perms::owner_read | perms::owner_write | perms::others_read},
        {"group-readable", std::string(32, 'k'), perms::owner_read | perms::group_read},
        {"too short", std::string(31, 'k'), perms::owner_read | perms::owner_write},
        {"too long", std::string(64, 'k'), perms::owner_read},
        {"empty", std::string(), perms::owner_read | perms::owner_write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_key_file(c.bytes, c.permissions);
        EXPECT_THROW(SecretBox::from_key_file(file), std::runtime_error);
        // Removed before the next case, since an ordinary user could not reopen a read-only file
        // for writing.
        fs::remove(file);
    }
    write_key_file(std::string(32, 'k'), perms::owner_read);
    EXPECT_NO_THROW(SecretBox::from_key_file(file)) << "a read-only file of the owner is fine";
}

} // namespace
} // namespace corvana::server::secrets
