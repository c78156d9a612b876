// Text frames from an agent's desk on the live agent channel.
#include "fuzz_check.hpp"
#include "ws/incoming_frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)corvana::server::ws::is_agent_ping(corvana::fuzz::text_of(data, size));
    return 0;
}
