// Paths outside /api, answered from the asset table: the lookup that picks the entry (query and
// fragment dropped, history routes answered by the entry document) and the answer built from it.
// Input: the request target, a line feed, the Accept-Encoding value.
#include "asset_fixture.hpp"
#include "fuzz_check.hpp"
#include "http/asset_responder.hpp"

using namespace corvana::server::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [target, accept_encoding] =
        corvana::fuzz::split_first_line(corvana::fuzz::text_of(data, size));
    const auto table = corvana::server::testing::AssetFixture::standard().table();

    // The table has an entry document, so every target finds an entry.
    FUZZ_CHECK(table.resolve(target) != nullptr);
    (void)corvana::assets::content_type_for(target);

    for (const auto method : {Verb::get, Verb::head}) {
        Request request{method, target, 11};
        request.set(Field::accept_encoding, accept_encoding);
        const auto response = serve_asset(table, request);
        FUZZ_CHECK(response.result() == Status::ok);
    }
    return 0;
}
