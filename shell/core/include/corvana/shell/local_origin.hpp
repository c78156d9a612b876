// The local origin corvana://localhost, answered from the embedded asset table.
#pragma once

#include "corvana/assets.hpp"
#include "corvana/page_policy.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::shell {

// True for the local origin itself and every address under it ("corvana://localhost/...").
bool is_local_origin(std::string_view uri);

// What the window does with a navigation of its page or of a frame in it.
enum class Navigation {
    stay,            // the local origin, and the frame documents that take the origin of their maker
    open_externally, // a web address: it opens in the desktop's default handler instead
    refuse,          // anything else never loads in the window
};

Navigation navigation_for(std::string_view uri);

struct LocalResponse {
    std::string body;
    std::string_view content_type;
    std::string_view path; // the table entry that answered
    // The pages' security headers, as the server sends them for the same page.
    std::vector<assets::Header> headers;
};

// The answer to a request of the web engine; nullopt for an address outside the local origin or
// when the table cannot produce the entry document.
std::optional<LocalResponse> serve_local(const assets::Table& table, std::string_view uri);

} // namespace corvana::shell
