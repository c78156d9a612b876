/*
 * Turns the bytes of a file into UTF-8 by trying encodings from the most to the least certain. A
 * byte order mark decides first, then well-formed UTF-8, and what is left goes through iconv as
 * GB18030, which also serves as the final test of whether the bytes are readable text. Each
 * conversion opens its own iconv handle and closes it on leaving, also when an exception is
 * thrown.
 */
#include "exchange/text_encoding.hpp"

#include "domain_error.hpp"
#include "utf8.hpp"

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <type_traits>

namespace corvana::server::exchange {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16_le_bom = "\xFF\xFE";
constexpr std::string_view utf16_be_bom = "\xFE\xFF";

struct IconvClose {
    void operator()(std::remove_pointer_t<iconv_t>* handle) const { iconv_close(handle); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

Iconv open_gb18030_decoder() {
    iconv_t handle = iconv_open("UTF-8", "GB18030");
    // iconv_open reports failure as -1, not null, so this has to be ruled out before the handle is
    // wrapped; a unique_ptr would pass -1 on to iconv_close.
    if (handle == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr): iconv's error value
        throw DomainError(Failure::internal, "服务器无法转换 GB18030 编码");
    }
    return Iconv{handle};
}

std::string from_gb18030(std::string_view bytes) {
    const auto decoder = open_gb18030_decoder();
    std::string input{bytes};                            // iconv takes a mutable pointer to its input
    std::string output(bytes.size() * 3 / 2 + 16, '\0'); // the most GB18030 grows into UTF-8
    char* in = input.data();
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    while (in_left > 0) {
        if (iconv(decoder.get(), &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (errno != E2BIG) { // EILSEQ (not GB18030) or EINVAL (cut off inside a character)
            // iconv stops with in_left counting from the unreadable sequence, so the position is
            // 1-based: 10 bytes with 4 left gives byte 7.
            throw DomainError(Failure::invalid, "无法识别文件的编码：请另存为 UTF-8 或 GBK 编码的 CSV（第 " +
                                                    std::to_string(input.size() - in_left + 1) +
                                                    " 个字节起无法读取）");
        }
        // The resize may move the buffer, so the write pointer is rebuilt from the count already
        // written; iconv then resumes where it stopped in the input.
        const auto written = output.size() - out_left;
        output.resize(output.size() * 2);
        out = output.data() + written;
        out_left = output.size() - written;
    }
    output.resize(output.size() - out_left);
    return output;
}

} // namespace

DecodedText to_utf8(std::string_view bytes) {
    if (bytes.starts_with(utf16_le_bom) || bytes.starts_with(utf16_be_bom)) {
        throw DomainError(Failure::invalid, "文件是 UTF-16 编码：请另存为 UTF-8 或 GBK 编码的 CSV");
    }
    if (bytes.starts_with(utf8_bom)) {
        bytes.remove_prefix(utf8_bom.size());
        // The mark declares UTF-8, so a bad byte here is an error and does not fall through to
        // GB18030.
        if (!is_valid_utf8(bytes)) {
            throw DomainError(Failure::invalid, "文件标明为 UTF-8 编码，但其中有不是 UTF-8 的字节");
        }
        return {std::string{bytes}, TextEncoding::utf8_with_bom};
    }
    if (is_valid_utf8(bytes)) {
        return {std::string{bytes}, TextEncoding::utf8};
    }
    return {from_gb18030(bytes), TextEncoding::gb18030};
}

} // namespace corvana::server::exchange
