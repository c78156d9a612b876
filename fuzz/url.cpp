// Request targets: splitting off query and fragment, percent-decoding, and query parameter lookup.
#include "http/url.hpp"

#include "fuzz_check.hpp"

using namespace corvana::server::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = corvana::fuzz::text_of(data, size);
    const auto target = split_target(input);
    FUZZ_CHECK(input.starts_with(target.path));
    FUZZ_CHECK(corvana::fuzz::lies_within(target.query, input));
    FUZZ_CHECK(target.path.find_first_of("?#") == std::string_view::npos);

    for (const bool plus_is_space : {false, true}) {
        const auto decoded = percent_decode(input, plus_is_space);
        FUZZ_CHECK(decoded.size() <= input.size());
        if (input.find('%') == std::string_view::npos && !plus_is_space) {
            FUZZ_CHECK(decoded == input);
        }
    }

    // Keys the handlers ask for, and the first name the query itself carries.
    for (const std::string_view key : {"token", "page", "", "q"}) {
        (void)query_value(target.query, key);
    }
    const auto first_name = target.query.substr(0, target.query.find_first_of("=&"));
    const auto found = query_value(target.query, percent_decode(first_name, true));
    FUZZ_CHECK(found.has_value() || target.query.empty());
    return 0;
}
