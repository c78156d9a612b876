/*
 * Decides which addresses belong to the program's own origin, where a navigation may go, and what
 * an own address is answered with. navigation_for and serve_local both rest on is_local_origin, so
 * the two agree on what is local.
 */
#include "corvana/shell/local_origin.hpp"

#include "corvana/shell/config.hpp"

namespace corvana::shell {

bool is_local_origin(std::string_view uri) {
    if (!uri.starts_with(config::origin)) {
        return false;
    }
    const auto rest = uri.substr(config::origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Navigation navigation_for(std::string_view uri) {
    constexpr std::string_view blob = "blob:";
    if (is_local_origin(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
        (uri.starts_with(blob) && is_local_origin(uri.substr(blob.size())))) {
        return Navigation::stay;
    }
    if (uri.starts_with("http://") || uri.starts_with("https://")) {
        return Navigation::open_externally;
    }
    return Navigation::refuse;
}

std::optional<LocalResponse> serve_local(const assets::Table& table, std::string_view uri) {
    if (!is_local_origin(uri)) {
        return std::nullopt;
    }
    auto target = uri.substr(config::origin.size());
    const std::string absolute =
        target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    const auto* entry = table.resolve(absolute);
    if (entry == nullptr) {
        return std::nullopt;
    }
    auto body = assets::decompress(*entry);
    if (!body) {
        return std::nullopt;
    }
    // Headers follow the requested path without query or fragment, not the entry found:
    // `/chat?company=1` gets those for `/chat` even when `/index.html` is served.
    const auto path = std::string_view(absolute).substr(0, absolute.find_first_of("?#"));
    return LocalResponse{std::move(*body), assets::content_type_for(entry->path), entry->path,
                         assets::page_headers(assets::PageOrigin::desktop, path)};
}

} // namespace corvana::shell
