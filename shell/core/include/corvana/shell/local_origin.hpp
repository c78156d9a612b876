// The local origin corvana://localhost, answered from the embedded asset table.
#pragma once

#include "corvana/assets.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvana::shell {

// True for the local origin itself and every address under it ("corvana://localhost/...").
bool is_local_origin(std::string_view uri);

struct LocalResponse {
    std::string body;
    std::string_view content_type;
    std::string_view path; // the table entry that answered
};

// The answer to a request of the web engine; nullopt for an address outside the local origin or
// when the table cannot produce the entry document.
std::optional<LocalResponse> serve_local(const assets::Table& table, std::string_view uri);

} // namespace corvana::shell
