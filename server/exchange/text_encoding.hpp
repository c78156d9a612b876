// The text of an uploaded file as UTF-8, whichever of the encodings that spreadsheets in use here
// save it in: UTF-8 (with or without the byte order mark that Excel writes) or GB18030, of which
// GBK and GB2312 are subsets. A Chinese text in GBK is practically never well-formed UTF-8, so bytes
// that are valid UTF-8 are taken as UTF-8 (pure ASCII is both, and reads the same either way).
#pragma once

#include <string>
#include <string_view>

namespace corvana::server::exchange {

enum class TextEncoding { utf8, utf8_with_bom, gb18030 };

struct DecodedText {
    std::string text; // UTF-8, without a byte order mark
    TextEncoding encoding = TextEncoding::utf8;
};

// Throws DomainError (invalid) for UTF-16 text and for bytes that are neither UTF-8 nor GB18030.
DecodedText to_utf8(std::string_view bytes);

} // namespace corvana::server::exchange
