// Reading a multipart/form-data body (browser file uploads).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::http {

struct FormPart {
    std::string name;
    std::optional<std::string> file_name; // present for a file field
    std::string content_type;             // as the client declared it; empty when it did not
    std::string_view data;                // a view into the body
};

// The boundary of a "multipart/form-data; boundary=..." content type; nullopt for another type.
std::optional<std::string> form_boundary(std::string_view content_type);

// The parts of the body; nullopt when it is not well-formed multipart data for that boundary.
std::optional<std::vector<FormPart>> parse_form(std::string_view body, std::string_view boundary);

} // namespace corvana::server::http
