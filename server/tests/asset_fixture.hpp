// A small asset table built at test time: a few files of the web build, Brotli-compressed.
#pragma once

#include <corvana/assets.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::testing {

class AssetFixture {
  public:
    struct File {
        std::string path;
        std::string content;
    };

    explicit AssetFixture(std::vector<File> files);
    // The entries point into this object's strings.
    AssetFixture(const AssetFixture&) = delete;
    AssetFixture& operator=(const AssetFixture&) = delete;

    // index.html, widget.js, kefu-qr.jpg, a hashed script and style sheet under /assets/.
    static const AssetFixture& standard();

    corvana::assets::Table table() const { return corvana::assets::Table{entries_}; }
    const std::string& content(std::string_view path) const;
    const std::string& compressed(std::string_view path) const;

  private:
    std::vector<File> files_;         // sorted by path
    std::vector<std::string> brotli_; // parallel to files_
    std::vector<corvana::assets::Entry> entries_;
};

} // namespace corvana::server::testing
