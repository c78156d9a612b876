/*
 * Finds the table entry that answers a request, names its content type and inflates its bytes. A
 * request target goes through resolve, which cuts it down to a path and calls find up to three
 * times; the entry it returns can then go to decompress, and its path to content_type_for. The
 * entry pointers point into the caller's table and the content types into a constant array, while
 * decompress hands back a new string. Lookup is a binary search, so it depends on entries sorted
 * by path in byte order.
 */
#include "corvana/assets.hpp"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <cstdint>
#include <utility>

namespace corvana::assets {

namespace {

constexpr std::string_view entry_document = "/index.html";

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> content_types{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".map", "application/json; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml; charset=utf-8"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".wasm", "application/wasm"},
}};

std::string_view strip_query_and_fragment(std::string_view target) {
    return target.substr(0, target.find_first_of("?#"));
}

} // namespace

std::string_view content_type_for(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot counts only after the last slash: "/dir.v2/file" has no extension, while
    // "/archive.tar.gz" has ".gz", which is not listed.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const auto extension = path.substr(dot);
        for (const auto& [known, type] : content_types) {
            // Only the path's side is folded to lower case, so the extensions in content_types
            // must be written in lower case.
            if (extension.size() == known.size() &&
                std::equal(extension.begin(), extension.end(), known.begin(),
                           [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; })) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

std::optional<std::string> decompress(const Entry& entry) {
    std::string out(entry.size, '\0');
    std::size_t decoded = entry.size;
    const auto result = BrotliDecoderDecompress(
        entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()), &decoded,
        reinterpret_cast<std::uint8_t*>(out.data()));
    // The decoder can succeed with fewer bytes than the buffer holds, so the length is checked
    // too; a file longer than entry.size makes the decoder itself fail.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
        return std::nullopt;
    }
    return out;
}

const Entry* Table::find(std::string_view path) const {
    // The generator writes entries sorted by path.
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), path,
                         [](const Entry& entry, std::string_view key) { return entry.path < key; });
    return it != entries_.end() && it->path == path ? &*it : nullptr;
}

const Entry* Table::resolve(std::string_view request_target) const {
    auto path = strip_query_and_fragment(request_target);
    if (path.empty() || path == "/") {
        path = entry_document;
    }
    if (const auto* exact = find(path)) {
        return exact;
    }
    // The temporary string serves only as the search key; the pointer returned is to the table's
    // own entry, so it outlives the string.
    if (const auto* page = find(std::string(path) + ".html")) {
        return page;
    }
    return find(entry_document);
}

} // namespace corvana::assets
