// The table compiled into the programs holds the web build exactly: every file, byte for byte.
#include "corvana/assets.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace fs = std::filesystem;

TEST(EmbeddedTableTest, HoldsEveryFileOfTheWebBuildByteForByte) {
    const fs::path dist = CORVANA_WEB_DIST;
    const corvana::assets::Table table(corvana::assets::embedded_table());
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (!item.is_regular_file()) {
            continue;
        }
        ++files;
        // The generic form has forward slashes on Windows too, as the table's absolute paths do.
        const auto path = "/" + fs::relative(item.path(), dist).generic_string();
        const auto* entry = table.find(path);
        ASSERT_NE(entry, nullptr) << path;
        std::ifstream in(item.path(), std::ios::binary);
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(corvana::assets::decompress(*entry), source) << path;
        // Bytes that hardly compress, such as a JPEG's, may grow a little; the 16 bytes of slack
        // also leave an empty file room for its Brotli stream, which is not empty.
        EXPECT_LT(entry->compressed.size(), source.size() + 16) << path;
    }
    // The loop shows that no file is missing; equal counts then show that the table has no extra
    // entry, such as one of a deleted file.
    EXPECT_EQ(table.size(), files);
    for (const auto* required : {"/index.html", "/widget.js", "/kefu-qr.jpg"}) {
        EXPECT_NE(table.find(required), nullptr) << required;
    }
}
