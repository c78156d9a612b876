/*
 * Keeps upgrade handlers by path prefix and picks one for a handshake path, trying routes in the
 * order they were added.
 */
#include "http/upgrade.hpp"

#include <stdexcept>

namespace corvana::server::http {

UpgradeRoutes& UpgradeRoutes::add(std::string prefix, UpgradeHandler handler) {
    if (!prefix.starts_with('/') || !prefix.ends_with('/') || !handler) {
        throw std::invalid_argument("bad upgrade route " + prefix);
    }
    routes_.emplace_back(std::move(prefix), std::move(handler));
    return *this;
}

std::string_view upgrade_segment(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix)) {
        return {};
    }
    const auto rest = path.substr(prefix.size());
    // A further slash voids the match: with prefix "/api/ws/chat/", "/api/ws/chat/a/b" gives an
    // empty view, just as a foreign path does.
    return rest.find('/') == std::string_view::npos ? rest : std::string_view{};
}

// The pointer refers into routes_, so a later add() may invalidate it.
const UpgradeHandler* UpgradeRoutes::find(std::string_view path) const {
    for (const auto& [prefix, handler] : routes_) {
        if (!upgrade_segment(path, prefix).empty()) {
            return &handler;
        }
    }
    return nullptr;
}

} // namespace corvana::server::http
