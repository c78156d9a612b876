/*
 * Splits a multipart/form-data body into its parts in one forward pass. form_boundary takes the
 * boundary from the Content-Type header, and parse_form then uses it to cut the body, consuming
 * the view from the front as it goes. Both rely on parameters() for the name=value pairs of a
 * header. A malformed piece anywhere before the closing delimiter gives nullopt for the whole
 * form, so a caller gets no partial result.
 */
#include "http/multipart.hpp"

#include "http/url.hpp"

#include <boost/beast/core/string.hpp>

namespace corvana::server::http {

namespace {

// Strips spaces and tabs but not line breaks; the result is a view into the same text.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The parameters of a header value after its first ";": name -> value, quotes removed.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view value) {
    std::vector<std::pair<std::string, std::string>> found;
    auto at = value.find(';');
    while (at != std::string_view::npos) {
        value.remove_prefix(at + 1);
        const auto equals = value.find('=');
        // A remainder without "=" ends the scan, and the pairs found so far are kept.
        if (equals == std::string_view::npos) {
            break;
        }
        std::string name(trim_blanks(value.substr(0, equals)));
        // Names are lowered so that callers can compare them exactly; values keep their case.
        for (auto& c : name) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        value.remove_prefix(equals + 1);
        value = trim_blanks(value);
        std::string text;
        if (value.starts_with('"')) {
            // Inside quotes a semicolon belongs to the value, so "a;b.txt" stays whole, and a
            // backslash makes the next character literal, so an escaped quote does not end the
            // text.
            std::size_t i = 1;
            for (; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                }
                text.push_back(value[i]);
            }
            // i stands on the closing quote, or at the end when the quote is never closed; min()
            // keeps the removal within the view in that case.
            value.remove_prefix(std::min(i + 1, value.size()));
            at = value.find(';');
        } else {
            at = value.find(';');
            text = std::string(trim_blanks(value.substr(0, at)));
        }
        found.emplace_back(std::move(name), std::move(text));
    }
    return found;
}

} // namespace

std::optional<std::string> form_boundary(std::string_view content_type) {
    const auto type = trim_blanks(content_type.substr(0, content_type.find(';')));
    if (!boost::beast::iequals(type, "multipart/form-data")) {
        return std::nullopt;
    }
    for (auto& [name, value] : parameters(content_type)) {
        // 70 characters is the limit RFC 2046 sets for a boundary. A missing, empty or longer one
        // gives nullopt, just as another content type does.
        if (name == "boundary" && !value.empty() && value.size() <= 70) {
            return std::move(value);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<FormPart>> parse_form(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    // The line break before a delimiter belongs to the delimiter, so it must be matched with it or
    // it would end up in the part's data.
    const std::string next_delimiter = "\r\n" + delimiter;
    auto at = body.find(delimiter);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // Text ahead of the first delimiter is skipped.
    body.remove_prefix(at + delimiter.size());
    std::vector<FormPart> parts;
    for (;;) {
        if (body.starts_with("--")) {
            return parts; // the closing delimiter
        }
        if (!body.starts_with("\r\n")) {
            return std::nullopt;
        }
        body.remove_prefix(2);
        const auto head_end = body.find("\r\n\r\n");
        if (head_end == std::string_view::npos) {
            return std::nullopt;
        }
        // The head keeps the line break of its last line, so the loop below finds an end for each
        // line. With "A: b" and a blank line after it, head_end is 4, the head takes 6 characters
        // and the body moves on by 8.
        auto head = body.substr(0, head_end + 2);
        body.remove_prefix(head_end + 4);

        FormPart part;
        bool form_data = false;
        while (!head.empty()) {
            const auto line_end = head.find("\r\n");
            const auto line = head.substr(0, line_end);
            head.remove_prefix(line_end + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) {
                return std::nullopt;
            }
            const auto field = trim_blanks(line.substr(0, colon));
            const auto value = trim_blanks(line.substr(colon + 1));
            if (boost::beast::iequals(field, "content-disposition")) {
                form_data = boost::beast::iequals(trim_blanks(value.substr(0, value.find(';'))), "form-data");
                // Held apart until all parameters are read, so that filename* wins over filename
                // whichever comes first.
                std::optional<std::string> extended;
                for (auto& [name, text] : parameters(value)) {
                    if (name == "name") {
                        part.name = std::move(text);
                    } else if (name == "filename") {
                        part.file_name = std::move(text);
                    } else if (name == "filename*") {
                        // RFC 5987: charset'language'percent-encoded; only UTF-8 is understood.
                        const auto quote = text.find('\'');
                        const auto second = quote == std::string::npos ? quote : text.find('\'', quote + 1);
                        if (second != std::string::npos &&
                            boost::beast::iequals(std::string_view(text).substr(0, quote), "utf-8")) {
                            // In UTF-8''a%20b.txt the quotes are at 5 and 6, so decoding starts at
                            // 7 and gives "a b.txt".
                            extended = percent_decode(std::string_view(text).substr(second + 1));
                        }
                    }
                }
                if (extended) {
                    part.file_name = std::move(extended);
                }
            } else if (boost::beast::iequals(field, "content-type")) {
                part.content_type = std::string(value);
            }
        }
        if (!form_data) {
            return std::nullopt;
        }
        const auto end = body.find(next_delimiter);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        // The data is not copied, so the buffer behind body must outlive the returned parts.
        part.data = body.substr(0, end);
        // This leaves body just after a delimiter, the state the top of the loop expects: "--"
        // ends the form, a line break opens another part.
        body.remove_prefix(end + next_delimiter.size());
        parts.push_back(std::move(part));
    }
}

} // namespace corvana::server::http
