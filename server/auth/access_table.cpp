/*
 * Lays out the declared routes as aligned text, one line per route. A first pass over the table
 * finds the longest pattern, so that the second can pad every path to the same width before the
 * roles and the audit module follow.
 */
#include "auth/access_table.hpp"

#include <algorithm>

namespace corvana::server::auth {

namespace {

std::string roles_text(const std::optional<RoleSet>& roles) {
    if (!roles) {
        return "open";
    }
    std::string text;
    for (const auto role : all_roles) {
        if (roles->contains(role)) {
            text += (text.empty() ? "" : ",") + std::string(to_string(role));
        }
    }
    return text;
}

std::string padded(std::string text, std::size_t width) {
    // A text longer than the width is kept whole, so it pushes the later columns right instead of
    // losing characters.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

} // namespace

std::string format_access_table(const AccessTable& table) {
    std::size_t path_width = 0;
    for (const auto& route : table) {
        path_width = std::max(path_width, route.pattern.size());
    }
    constexpr std::size_t method_width = 7;
    // The longest role text, "agent,admin,superadmin", takes 22 characters and fits.
    constexpr std::size_t roles_width = 24;
    std::string text;
    for (const auto& route : table) {
        auto line = padded(std::string(http::bhttp::to_string(route.method)), method_width) + ' ' +
                    padded(route.pattern, path_width) + ' ' + padded(roles_text(route.roles), roles_width) +
                    ' ' + (route.audit_module.empty() ? "-" : route.audit_module);
        text += line + '\n';
    }
    return text;
}

} // namespace corvana::server::auth
