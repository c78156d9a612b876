// JSON request bodies as the handlers read them: a malformed body or a member of the wrong type must
// end as Error(400), never as another exception. The field readers are tried on the members the
// body actually has, and on a few it may lack.
#include "fuzz_check.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

using namespace corvana::server::http;

namespace {

// Runs one reader; only the client's-mistake error is an acceptable way for it to fail.
template <class Read> void read_field(Read read) {
    try {
        (void)read();
    } catch (const Error& refused) {
        FUZZ_CHECK(refused.status() == Status::bad_request);
    }
}

void read_every_way(const nlohmann::json& object, const std::string& name) {
    read_field([&] { return string_field(object, name); });
    read_field([&] { return optional_string_field(object, name); });
    read_field([&] { return text_or_empty(object, name); });
    read_field([&] { return trimmed_text(object, name); });
    read_field([&] { return bool_field(object, name); });
    read_field([&] { return optional_bool_field(object, name); });
    read_field([&] { return optional_int_field(object, name); });
    read_field([&] { return string_list_field(object, name); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = corvana::fuzz::text_of(data, size);
    (void)numeric_id(input);

    Request request{Verb::post, "/api/fuzz", 11};
    request.body() = std::string(input);
    const RequestContext context{request, {}};
    nlohmann::json object;
    try {
        (void)context.json_body();
        object = context.json_object();
    } catch (const Error& refused) {
        FUZZ_CHECK(refused.status() == Status::bad_request);
        return 0;
    }
    for (const auto& [name, value] : object.items()) {
        read_every_way(object, name);
    }
    for (const std::string absent : {"", "content", "\xff"}) {
        read_every_way(object, absent);
    }
    return 0;
}
