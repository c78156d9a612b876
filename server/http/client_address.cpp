/*
 * Works out the client's address by walking X-Forwarded-For from right to left, starting at the
 * connection's peer. The walk goes on only while the address in hand is a trusted proxy. Addresses
 * are compared as strings, so both sides must be in the form plain_address() produces.
 */
#include "http/client_address.hpp"

#include "utf8.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace corvana::server::http {

namespace asio = boost::asio;

std::optional<std::string> plain_address(std::string_view text) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(text, ec);
    if (ec) {
        return std::nullopt;
    }
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

std::string client_address_of(const std::string& peer, std::string_view forwarded_for,
                              const std::vector<std::string>& trusted_proxies) {
    const auto trusted = [&](const std::string& address) {
        return std::ranges::find(trusted_proxies, address) != trusted_proxies.end();
    };
    if (!trusted(peer)) {
        return peer;
    }
    auto client = peer;
    // With P and Q trusted, peer P and header "A, B, Q", the walk takes Q, goes on, takes B and
    // stops; A is not read. If every entry is trusted, the leftmost one is returned.
    while (!forwarded_for.empty()) {
        const auto comma = forwarded_for.rfind(',');
        const auto entry =
            trim(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
        forwarded_for = comma == std::string_view::npos ? std::string_view{} : forwarded_for.substr(0, comma);
        const auto address = plain_address(entry);
        if (!address) {
            break; // not an address a proxy of ours would write: believe nothing further left
        }
        client = *address;
        if (!trusted(client)) {
            break;
        }
    }
    return client;
}

} // namespace corvana::server::http
