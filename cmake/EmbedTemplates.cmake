# Writes OUTPUT, a C++ source that holds each of the COUNT JSON files in FILES (separated by "|") as
# a string: corvana::server::${DOMAIN}::builtin_template_files(), declared in ${DOMAIN}/templates.hpp.
string(REPLACE "|" ";" FILES "${FILES}")
set(entries "")
foreach(file IN LISTS FILES)
  file(READ "${file}" text)
  string(APPEND entries "    R\"template(${text})template\",\n")
endforeach()
file(WRITE "${OUTPUT}.new"
"// Generated from server/${DOMAIN}/templates/*.json by EmbedTemplates.cmake; edit those files instead.
#include \"${DOMAIN}/templates.hpp\"

#include <array>

namespace corvana::server::${DOMAIN} {

std::span<const std::string_view> builtin_template_files() {
    static constexpr std::array<std::string_view, ${COUNT}> files{
${entries}    };
    return files;
}

} // namespace corvana::server::${DOMAIN}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
