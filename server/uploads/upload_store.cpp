/*
 * Stores uploaded bytes under random names in one directory and reads them back. The sender's name
 * survives only as a cleaned display name and a short extension, while the media type comes from
 * the first bytes, on saving and again on loading. The name format ties the parts together: save
 * builds it, and is_stored_name must accept exactly that form, or stored files could no longer be
 * loaded. Without a configured directory, save throws and load finds nothing.
 */
#include "uploads/upload_store.hpp"

#include "auth/random.hpp"
#include "domain_error.hpp"
#include "log.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace corvana::server::uploads {

namespace {

constexpr std::size_t name_digits = 32;
constexpr std::size_t max_extension = 10;

bool is_lower_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A short extension of letters and digits from the sender's name, lower-cased; "" when there is none.
std::string extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    // Only the part after the last dot counts, so "a.tar.gz" gives "gz". A trailing dot, or more
    // than ten characters after the dot, gives no extension.
    if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot - 1 > max_extension) {
        return {};
    }
    std::string extension;
    for (char c : name.substr(dot + 1)) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        // One unsuitable character drops the whole extension: "a.p-f" gives "", not "pf". This
        // keeps separators out of the stored name.
        if (!is_lower_alnum(c)) {
            return {};
        }
        extension.push_back(c);
    }
    return extension;
}

// The length test comes first, so a head that is too short is simply no match and substr cannot
// throw.
bool at(std::string_view head, std::size_t offset, std::string_view magic) {
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
}

} // namespace

std::string_view to_string(MediaKind kind) {
    switch (kind) {
    case MediaKind::image:
        return "image";
    case MediaKind::video:
        return "video";
    case MediaKind::audio:
        return "audio";
    case MediaKind::file:
        // Leaves the switch so that the final return also covers a value outside the enumerators.
        break;
    }
    return "file";
}

// Compares known signatures in turn and needs at most the first 12 bytes. The sender's extension
// plays no part.
Sniffed sniff(std::string_view head) {
    using namespace std::string_view_literals;
    if (at(head, 0, "\x89PNG\r\n\x1a\n"sv)) {
        return {MediaKind::image, "image/png"};
    }
    if (at(head, 0, "\xff\xd8\xff"sv)) {
        return {MediaKind::image, "image/jpeg"};
    }
    if (at(head, 0, "GIF87a") || at(head, 0, "GIF89a")) {
        return {MediaKind::image, "image/gif"};
    }
    // RIFF is a container shared by several formats; bytes 4 to 7 hold a size, and the format's
    // name follows at offset 8.
    if (at(head, 0, "RIFF") && at(head, 8, "WEBP")) {
        return {MediaKind::image, "image/webp"};
    }
    if (at(head, 0, "RIFF") && at(head, 8, "WAVE")) {
        return {MediaKind::audio, "audio/wav"};
    }
    // MPEG audio without an ID3 tag starts with eleven set bits: FF FB passes, as FB & E0 is E0,
    // while FF D8 gives C0 and does not.
    if (at(head, 0, "ID3") || (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
                               (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0)) {
        return {MediaKind::audio, "audio/mpeg"};
    }
    if (at(head, 0, "OggS")) {
        return {MediaKind::audio, "audio/ogg"};
    }
    if (at(head, 0, "fLaC")) {
        return {MediaKind::audio, "audio/flac"};
    }
    if (at(head, 0, "\x1a\x45\xdf\xa3"sv)) {
        return {MediaKind::video, "video/webm"};
    }
    // The first four bytes are the box size, so the marker sits at offset 4 and the brand at 8.
    // Brands are padded with spaces to four characters. A brand not listed falls through to the
    // empty result.
    if (at(head, 4, "ftyp")) {
        if (at(head, 8, "M4A ") || at(head, 8, "M4B ")) {
            return {MediaKind::audio, "audio/mp4"};
        }
        if (at(head, 8, "qt  ")) {
            return {MediaKind::video, "video/quicktime"};
        }
        if (at(head, 8, "isom") || at(head, 8, "iso2") || at(head, 8, "mp41") || at(head, 8, "mp42") ||
            at(head, 8, "avc1") || at(head, 8, "dash") || at(head, 8, "M4V ")) {
            return {MediaKind::video, "video/mp4"};
        }
    }
    return {};
}

// Accepts 32 lower-case hex digits, alone or followed by a dot and 1 to 10 lower-case letters or
// digits, so 32 or 34 to 43 characters. No slash or ".." fits, which is what keeps load inside its
// directory.
bool is_stored_name(std::string_view name) {
    if (name.size() < name_digits) {
        return false;
    }
    for (std::size_t i = 0; i < name_digits; ++i) {
        if (!is_hex_digit(name[i])) {
            return false;
        }
    }
    const auto rest = name.substr(name_digits);
    if (rest.empty()) {
        return true;
    }
    if (rest.front() != '.' || rest.size() < 2 || rest.size() > max_extension + 1) {
        return false;
    }
    return std::ranges::all_of(rest.substr(1), is_lower_alnum);
}

bool is_upload_url(std::string_view url) {
    return url.starts_with(files_path) && is_stored_name(url.substr(files_path.size()));
}

std::string display_name(std::string_view original_name) {
    // Both separators count, whatever the server's platform: "C:\docs\a.pdf" becomes "a.pdf", and
    // a name ending in a slash becomes empty and then "file".
    const auto slash = original_name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        original_name.remove_prefix(slash + 1);
    }
    std::string clean;
    for (char c : original_name) {
        // Without the cast, bytes of UTF-8 characters could be negative where char is signed, and
        // the test below would drop them.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            clean.push_back(c);
        }
    }
    clean = utf8_prefix(trim(clean), 255);
    return clean.empty() ? "file" : clean;
}

UploadStore::UploadStore(store::Store& store, std::optional<std::filesystem::path> directory, Clock clock,
                         UploadLimits limits)
    : directory_(std::move(directory)),
      flood_(store, "upload_address", limits.per_address, limits.window, std::move(clock)) {}

void UploadStore::admit(std::string_view client_address) {
    // The limiter returns a value only on refusal: the time to wait, which is passed on with the
    // error.
    if (const auto wait = flood_.acquire(client_address)) {
        throw DomainError::too_many("上传过于频繁，请稍后再试", *wait);
    }
}

StoredFile UploadStore::save(std::string_view data, std::string_view original_name) {
    if (!directory_) {
        throw DomainError(Failure::unavailable, "文件存储未配置");
    }
    StoredFile stored;
    stored.file_name = display_name(original_name);
    stored.kind = sniff(data.substr(0, 64)).kind;
    stored.size = data.size();
    const auto extension = extension_of(stored.file_name);
    // Two digits come from each random byte, so 16 bytes fill the 32 digits that is_stored_name
    // expects.
    stored.name = auth::random_hex(name_digits / 2) + (extension.empty() ? "" : "." + extension);
    stored.url = std::string(files_path) + stored.name;

    std::error_code ec;
    // The error code is not looked at here; if the directory cannot be made, opening the file
    // below fails and is reported there.
    std::filesystem::create_directories(*directory_, ec);
    const auto final_path = *directory_ / stored.name;
    // The leading dot makes is_stored_name refuse this name, so a half-written file cannot be
    // loaded. Being in the same directory, it can be renamed without copying.
    const auto part_path = *directory_ / ("." + stored.name + ".part");
    bool written = false;
    {
        // The inner block closes the stream before the rename. The flush comes before the test
        // because a buffered write may fail only when it reaches the disk.
        std::ofstream out{part_path, std::ios::binary | std::ios::trunc};
        if (out) {
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
            out.flush();
            written = static_cast<bool>(out);
        }
    }
    if (written) {
        std::filesystem::rename(part_path, final_path, ec);
        written = !ec;
    }
    if (!written) {
        // Uses the error code form so that a failed clean-up does not throw in place of the error
        // below.
        std::filesystem::remove(part_path, ec);
        log::error("upload: cannot write " + final_path.string());
        throw DomainError(Failure::internal, "文件保存失败");
    }
    return stored;
}

std::optional<ServedFile> UploadStore::load(std::string_view name) const {
    // The name must be tested before it is joined to the directory, since a path with ".." or a
    // leading slash would lead elsewhere.
    if (!directory_ || !is_stored_name(name)) {
        return std::nullopt;
    }
    std::ifstream in{*directory_ / std::string(name), std::ios::binary};
    if (!in) {
        return std::nullopt;
    }
    ServedFile file;
    file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Looks at the same 64 bytes as save does, so the kind agrees with the one reported at upload.
    file.type = sniff(std::string_view(file.data).substr(0, 64));
    return file;
}

} // namespace corvana::server::uploads
