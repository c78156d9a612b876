// Browser uploads: the boundary from a Content-Type value, then the multipart body it delimits.
// Input: the Content-Type value, a line feed, the body.
#include "http/multipart.hpp"

#include "fuzz_check.hpp"

using namespace corvana::server::http;

namespace {

void check_parts(std::string_view body, std::string_view boundary) {
    const auto parts = parse_form(body, boundary);
    if (!parts) {
        return;
    }
    for (const auto& part : *parts) {
        FUZZ_CHECK(corvana::fuzz::lies_within(part.data, body));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [content_type, body] = corvana::fuzz::split_first_line(corvana::fuzz::text_of(data, size));
    if (const auto boundary = form_boundary(content_type)) {
        FUZZ_CHECK(!boundary->empty() && boundary->size() <= 70);
        check_parts(body, *boundary);
    }
    // The boundary the seeds use, so that mutations of a body are read even when its type line broke.
    check_parts(body, "----fuzzboundary");
    return 0;
}
