// Who sent a request. Behind a reverse proxy every request comes from the proxy; a proxy this server
// trusts names the client in X-Forwarded-For, appending the address it heard from. Only the entries
// trusted proxies appended are believed: the client itself may have sent the header with anything in
// it, so the address is the rightmost entry that is not a trusted proxy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::http {

// An IP address in its plain form (an IPv4 client of a dual-stack socket, ::ffff:a.b.c.d, as a.b.c.d);
// nullopt for anything else.
std::optional<std::string> plain_address(std::string_view text);

// `peer`: the connection's address, plain. `trusted_proxies`: plain addresses.
std::string client_address_of(const std::string& peer, std::string_view forwarded_for,
                              const std::vector<std::string>& trusted_proxies);

} // namespace corvana::server::http
