// Counting, cutting and trimming UTF-8 text, valid or not: a cut never splits a character.
#include "utf8.hpp"

#include "fuzz_check.hpp"

#include <algorithm>

using namespace corvana::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte is the length to cut at; the rest is the text.
    const std::size_t max_chars = data[0];
    const auto text = corvana::fuzz::text_of(data + 1, size - 1);

    const auto length = utf8_length(text);
    FUZZ_CHECK(length <= text.size());

    const auto prefix = utf8_prefix(text, max_chars);
    FUZZ_CHECK(text.starts_with(prefix));
    FUZZ_CHECK(utf8_length(prefix) == std::min(max_chars, length));
    if (prefix.size() < text.size()) {
        FUZZ_CHECK((static_cast<unsigned char>(text[prefix.size()]) & 0xC0) != 0x80);
    }

    const auto trimmed = trim(text);
    FUZZ_CHECK(corvana::fuzz::lies_within(trimmed, text));
    FUZZ_CHECK(trim(trimmed) == trimmed);
    return 0;
}
