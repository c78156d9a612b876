// Behind a trusted proxy the client is who the proxy says; nobody else's X-Forwarded-For is believed.
#include "http/client_address.hpp"

#include <gtest/gtest.h>

namespace corvana::server::http {
namespace {

TEST(ClientAddressTest, OnlyTrustedProxiesNameTheClient) {
    const std::vector<std::string> proxies{"127.0.0.1", "10.0.0.2"};
    const struct {
        const char* name;
        const char* peer;
        const char* forwarded_for;
        const char* client;
    } cases[] = {
        {"no proxy", "203.0.113.9", "", "203.0.113.9"},
        {"an untrusted peer's header is ignored", "203.0.113.9", "198.51.100.1", "203.0.113.9"},
        {"the proxy names the client", "127.0.0.1", "198.51.100.1", "198.51.100.1"},
        {"a forged entry left of the proxy's is ignored", "127.0.0.1", "1.2.3.4, 198.51.100.1",
         "198.51.100.1"},
        {"through two trusted proxies", "127.0.0.1", "198.51.100.1,10.0.0.2", "198.51.100.1"},
        {"spaces and IPv6", "127.0.0.1", " 2001:db8::1 ", "2001:db8::1"},
        {"an IPv4 client as IPv6", "127.0.0.1", "::ffff:198.51.100.7", "198.51.100.7"},
        {"garbage stops the walk", "127.0.0.1", "198.51.100.1, unknown", "127.0.0.1"},
        {"the proxy sent no header", "127.0.0.1", "", "127.0.0.1"},
        {"only proxies listed", "127.0.0.1", "10.0.0.2", "10.0.0.2"},
    };
    // The row's name goes into the failure text, as all rows share this one check.
    for (const auto& c : cases) {
        EXPECT_EQ(client_address_of(c.peer, c.forwarded_for, proxies), c.client) << c.name;
    }
}

} // namespace
} // namespace corvana::server::http
