// Text frames from a visitor's page on the live chat channel.
#include "fuzz_check.hpp"
#include "ws/incoming_frames.hpp"

using namespace corvana::server::ws;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto frame = read_visitor_frame(corvana::fuzz::text_of(data, size));
    if (const auto* rate = frame ? std::get_if<visitor_frames::Rate>(&*frame) : nullptr) {
        FUZZ_CHECK(rate->stars >= 0 && rate->stars <= 5);
    }
    return 0;
}
