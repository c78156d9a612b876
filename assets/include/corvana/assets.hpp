// The web build, compiled into the program as a read-only table of Brotli-compressed files.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvana::assets {

struct Entry {
    std::string_view path;       // absolute, e.g. "/assets/index-3f9a.js"
    std::string_view compressed; // Brotli (RFC 7932) bytes
    std::size_t size;            // length of the decompressed file
};

// The table generated from the web build (linked from corvana_asset_table).
std::span<const Entry> embedded_table();

// Content type by extension, with charset=utf-8 for text; unknown extensions are octet-stream.
std::string_view content_type_for(std::string_view path);

// Inflates one entry; nullopt when its bytes are not valid Brotli or not of the recorded size.
std::optional<std::string> decompress(const Entry& entry);

class Table {
  public:
    explicit Table(std::span<const Entry> entries) : entries_(entries) {}

    // Exact lookup of an absolute path; nullptr when absent.
    const Entry* find(std::string_view path) const;

    // The entry that answers a request: query and fragment dropped, "/" means "/index.html",
    // then the exact path, then path + ".html", then "/index.html". Nullptr only if the table has
    // no entry document.
    const Entry* resolve(std::string_view request_target) const;

    std::size_t size() const { return entries_.size(); }
    std::span<const Entry> entries() const { return entries_; }

  private:
    std::span<const Entry> entries_;
};

} // namespace corvana::assets
