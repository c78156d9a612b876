/*
 * Checks path resolution, content types and decompression against a small table built in memory,
 * so no generated web build is needed. FixtureTable compresses its texts with the real Brotli
 * encoder and lends views of them to a Table; web_build keeps one such fixture for the whole run.
 * The resolution cases go through resolved_path, which turns the answer into text that a failed
 * comparison can print.
 */
#include "corvana/assets.hpp"

#include <brotli/encode.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <list>
#include <string>
#include <vector>

using corvana::assets::Entry;
using corvana::assets::Table;

namespace {

// Compresses in one call: the buffer starts at the encoder's upper bound for this input, the call
// overwrites size with the length really used, and the string is cut to it.
std::string brotli(std::string_view text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// A small table shaped like a web build: sorted paths, owned compressed bytes.
class FixtureTable {
  public:
    // Files must be given in byte order of their paths, because Table::find searches by halves and
    // nothing here sorts them.
    FixtureTable(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [path, text] : files) {
            paths_.push_back(path);
            compressed_.push_back(brotli(text));
            // The views refer to the strings just stored in the lists, not to the caller's pairs,
            // which are gone once the fixture is built. The size is that of the plain text, as
            // decompress expects.
            entries_.push_back({paths_.back(), compressed_.back(), text.size()});
        }
    }
    // The Table only borrows entries_, so the fixture must outlive it.
    Table table() const { return Table(entries_); }

  private:
    // In a vector, growth would move the strings, and a short string keeps its characters inside
    // the object, so earlier views would dangle.
    std::list<std::string> paths_; // list: stable addresses for the views
    std::list<std::string> compressed_;
    std::vector<Entry> entries_;
};

const FixtureTable& web_build() {
    // Built on the first call and kept until the program ends, so entries obtained through a
    // temporary Table stay valid. The JPEG bytes carry an explicit length of 9 because they
    // contain a zero byte, at which a plain literal would be cut to 4.
    static const FixtureTable fixture{
        {"/about.html", "<p>about</p>"},
        {"/assets/index-3f9a.css", "body{}"},
        {"/assets/index-3f9a.js", "console.log(1)"},
        {"/index.html", "<!doctype html><div id=app></div>"},
        {"/kefu-qr.jpg", std::string("\xff\xd8\xff\xe0\0JFIF", 9)},
        {"/widget.js", "(function(){})()"},
    };
    return fixture;
}

std::string resolved_path(std::string_view target) {
    const auto* entry = web_build().table().resolve(target);
    // The path is copied into a string, and a null answer gets a text of its own, so that it fails
    // a comparison instead of being dereferenced.
    return entry ? std::string(entry->path) : std::string("<none>");
}

} // namespace

struct ResolveCase {
    std::string_view target;
    std::string_view expected;
};

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, FollowsServingRules) {
    EXPECT_EQ(resolved_path(GetParam().target), GetParam().expected);
}

// The cases cover each step of resolve: the root and the empty target, exact hits, the added
// ".html", and the fallback to the entry document. A missing script or picture also gets
// "/index.html", and "/WIDGET.JS" does so because paths are compared with their case.
INSTANTIATE_TEST_SUITE_P(
    ServingRules, ResolveTest,
    testing::Values(ResolveCase{"/", "/index.html"}, ResolveCase{"", "/index.html"},
                    ResolveCase{"/assets/index-3f9a.js", "/assets/index-3f9a.js"},
                    ResolveCase{"/widget.js", "/widget.js"}, ResolveCase{"/about", "/about.html"},
                    ResolveCase{"/admin/bots", "/index.html"}, ResolveCase{"/agent/login", "/index.html"},
                    ResolveCase{"/assets/missing.js", "/index.html"}, ResolveCase{"/x/y.png", "/index.html"},
                    ResolveCase{"/widget.js?v=3", "/widget.js"}, ResolveCase{"/?lang=en", "/index.html"},
                    ResolveCase{"/about#team", "/about.html"}, ResolveCase{"/WIDGET.JS", "/index.html"}));

// Whatever a request names, the answer is one of the table's own entries: there is no file system
// behind the table to escape into.
TEST(ResolveTest, HostileTargetsStayInsideTheTable) {
    const auto table = web_build().table();
    // Resolve neither decodes percent signs nor folds "..", so these are plain keys that match no
    // entry; the last one is an exact hit once its query is cut off. Strings with a zero byte are
    // given their length, or they would end at it and "/widget.js" would be found.
    const std::vector<std::string> targets = {"/../../etc/passwd",
                                              "/assets/../../../etc/passwd",
                                              "/%2e%2e/%2e%2e/etc/passwd",
                                              "/assets/%2E%2E/index.html",
                                              std::string("/widget.js\0.png", 15),
                                              std::string("/\0", 2),
                                              "//etc/passwd",
                                              "/assets/index-3f9a.js/..",
                                              R"(\..\..\windows\win.ini)",
                                              "/index.html?/../../etc/passwd"};
    for (const auto& target : targets) {
        const auto* entry = table.resolve(target);
        ASSERT_NE(entry, nullptr) << target;
        const auto entries = table.entries();
        // Checks the pointer itself, so an entry with the right path but stored elsewhere would
        // fail.
        EXPECT_TRUE(entry >= entries.data() && entry < entries.data() + entries.size()) << target;
        EXPECT_EQ(entry->path, "/index.html") << target;
    }
}

TEST(ResolveTest, TableWithoutEntryDocumentAnswersNothingForUnknownPaths) {
    // With no "/index.html" the last step of resolve finds nothing either, while exact hits still
    // work.
    const FixtureTable fixture{{"/a.js", "a"}};
    EXPECT_EQ(fixture.table().resolve("/missing"), nullptr);
    EXPECT_NE(fixture.table().resolve("/a.js"), nullptr);
}

TEST(ContentTypeTest, ByExtension) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/a-1.js", "text/javascript; charset=utf-8"},
        {"/assets/a-1.css", "text/css; charset=utf-8"},
        {"/kefu-qr.jpg", "image/jpeg"},
        {"/KEFU.JPG", "image/jpeg"},
        {"/logo.svg", "image/svg+xml; charset=utf-8"},
        {"/icon.png", "image/png"},
        {"/font.woff2", "font/woff2"},
        {"/data.json", "application/json; charset=utf-8"},
        {"/noextension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream"},
    };
    // The cases include an upper-case extension, a dot in a directory name and a double extension,
    // of which only the last part counts.
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(corvana::assets::content_type_for(path), type) << path;
    }
}

TEST(DecompressTest, RestoresBytesAndRejectsDamage) {
    const auto* jpg = web_build().table().find("/kefu-qr.jpg");
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(corvana::assets::decompress(*jpg), std::string("\xff\xd8\xff\xe0\0JFIF", 9));

    // Claims 10 bytes for a 9-byte file: the decoder succeeds and reports 9, so only the length
    // comparison in decompress can reject it.
    const Entry wrong_size{jpg->path, jpg->compressed, jpg->size + 1};
    EXPECT_FALSE(corvana::assets::decompress(wrong_size).has_value());
    // Half of the stream leaves the decoder waiting for more input, which counts as failure
    // although the recorded size is right.
    const Entry truncated{jpg->path, jpg->compressed.substr(0, jpg->compressed.size() / 2), jpg->size};
    EXPECT_FALSE(corvana::assets::decompress(truncated).has_value());
}
