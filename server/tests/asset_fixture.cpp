/*
 * Builds an in-memory asset table for tests. The files are sorted by path and compressed one by
 * one, then each table entry is formed from a path, its Brotli bytes and its uncompressed size.
 * Lookups scan the same list, so a test can compare a response with the plain or the stored bytes.
 */
#include "asset_fixture.hpp"

#include <algorithm>
#include <brotli/encode.h>
#include <stdexcept>

namespace corvana::server::testing {

namespace {

std::string brotli_compress(const std::string& input) {
    // Allocates the worst-case size first; `size` goes in as the capacity and comes back as the
    // bytes written, hence the resize below.
    std::string output(BrotliEncoderMaxCompressedSize(input.size()), '\0');
    std::size_t size = output.size();
    const auto ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                          input.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                                          &size, reinterpret_cast<std::uint8_t*>(output.data()));
    if (ok != BROTLI_TRUE) {
        throw std::runtime_error("brotli compression failed");
    }
    output.resize(size);
    return output;
}

} // namespace

AssetFixture::AssetFixture(std::vector<File> files) : files_(std::move(files)) {
    // Sorting comes before compression, so that index i means the same file in both vectors.
    std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.path < b.path; });
    for (const auto& file : files_) {
        brotli_.push_back(brotli_compress(file.content));
    }
    // A separate loop, because entries refer to strings in `brotli_`, and growing that vector
    // could still move them.
    for (std::size_t i = 0; i < files_.size(); ++i) {
        entries_.push_back({files_[i].path, brotli_[i], files_[i].content.size()});
    }
}

const AssetFixture& AssetFixture::standard() {
    // The image bytes contain zeros, so their length of 11 is given explicitly; a plain literal
    // would end at the first zero.
    static const AssetFixture fixture{{
        {"/index.html",
         "<!doctype html><html><head><title>Corvana</title></head><body><div id=app></div></body></html>"},
        {"/widget.js", "(function(){window.CVN_WIDGET=true;})();"},
        {"/kefu-qr.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) + std::string(64, '\x7f')},
        {"/assets/index-3f9a1c.js", "import{createApp}from'./vue-88ab.js';createApp({}).mount('#app');"},
        {"/assets/index-3f9a1c.css", "body{margin:0;font-family:sans-serif}"},
    }};
    return fixture;
}

const std::string& AssetFixture::content(std::string_view path) const {
    for (const auto& file : files_) {
        if (file.path == path) {
            return file.content;
        }
    }
    throw std::out_of_range("no fixture file " + std::string(path));
}

const std::string& AssetFixture::compressed(std::string_view path) const {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].path == path) {
            return brotli_[i];
        }
    }
    throw std::out_of_range("no fixture file " + std::string(path));
}

} // namespace corvana::server::testing
