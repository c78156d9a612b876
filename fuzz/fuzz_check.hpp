// What the harnesses share: the input as text, and checks that stop the run in every build (the
// replay in the release build defines NDEBUG, so assert() would be silent there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace corvana::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first line feed: a harness that takes two texts reads them this way, so that a
// seed stays readable. Without a line feed the second is empty.
inline std::pair<std::string_view, std::string_view> split_first_line(std::string_view input) {
    const auto end = input.find('\n');
    if (end == std::string_view::npos) {
        return {input, {}};
    }
    return {input.substr(0, end), input.substr(end + 1)};
}

// Whether `part` is a view into `whole` (parsers that return views must never point elsewhere).
inline bool lies_within(std::string_view part, std::string_view whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace corvana::fuzz

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ::corvana::fuzz::fail(#condition);                                                               \
        }                                                                                                    \
    } while (false)
