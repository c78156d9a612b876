// Files sent in conversations, kept under <data dir>/uploads/ with generated names.
//
// A stored name is 32 random hex digits, then optionally "." and a short extension of letters and
// digits taken from the sender's file name ("3f9c…e1.pdf"). Nothing the sender chose can reach the
// file system but that checked extension, so no name can lead outside the directory. What a file is
// (image, audio, video or other) is decided from its first bytes, never from its name. Anyone in a
// conversation may upload, so each client address gets a limited number of uploads per window.
#pragma once

#include "clock.hpp"
#include "limits/rate_limit.hpp"
#include "store/store.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::uploads {

// Where the files are served: this prefix and the stored name.
inline constexpr std::string_view files_path = "/api/chat/files/";

inline constexpr std::size_t max_upload_bytes = std::size_t{50} * 1024 * 1024;

enum class MediaKind { image, video, audio, file };
std::string_view to_string(MediaKind kind);

struct Sniffed {
    MediaKind kind = MediaKind::file;
    std::string_view content_type = "application/octet-stream";
};

// What the first bytes of a file say it is: PNG, JPEG, GIF and WebP pictures; WAV, MP3, Ogg, FLAC
// and M4A sound; MP4, QuickTime and WebM video. Anything else is a file to download.
Sniffed sniff(std::string_view head);

bool is_stored_name(std::string_view name);
// An address this server gives out for a stored file: files_path and a stored name.
bool is_upload_url(std::string_view url);

struct StoredFile {
    std::string name;
    std::string url;
    MediaKind kind = MediaKind::file;
    std::string file_name; // the sender's name, cleaned for display
    std::size_t size = 0;
};

struct ServedFile {
    std::string data;
    Sniffed type;
};

struct UploadLimits {
    std::size_t per_address = 60; // uploads from one client address per window
    std::chrono::seconds window{std::chrono::minutes(10)};
};

class UploadStore {
  public:
    // nullopt: no place to keep files (a database in memory); saving then fails with Failure::unavailable.
    UploadStore(store::Store& store, std::optional<std::filesystem::path> directory, Clock clock,
                UploadLimits limits = {});

    // Counts an upload from the client address, before its body is read; Failure::too_many with the
    // wait when the address has sent too many lately.
    void admit(std::string_view client_address);

    // Writes the file under a new name: to a temporary file first, renamed into place when complete,
    // so that a failure never leaves a partial file behind.
    StoredFile save(std::string_view data, std::string_view original_name);

    // The file of a stored name, or nullopt when the name is not one or there is no such file.
    std::optional<ServedFile> load(std::string_view name) const;

    const std::optional<std::filesystem::path>& directory() const { return directory_; }

  private:
    std::optional<std::filesystem::path> directory_;
    limits::RateLimit flood_;
};

// The sender's file name as shown to people: its last path component, without control characters,
// at most 255 characters; "file" when nothing is left.
std::string display_name(std::string_view original_name);

} // namespace corvana::server::uploads
