/*
 * Turns a GET or HEAD into an answer from the embedded asset table. The target is resolved to an
 * entry first, then Accept-Encoding decides between its stored Brotli bytes and a decompressed
 * copy, and the headers follow from that choice, the entry's path and the requested path.
 */
#include "http/asset_responder.hpp"

#include "http/response.hpp"
#include "http/url.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <cctype>
#include <corvana/page_policy.hpp>
#include <optional>

namespace corvana::server::http {

namespace {

constexpr std::string_view immutable_prefix = "/assets/";

// The four-iterator std::equal also compares lengths, so a mere prefix doesn't match. The casts
// matter because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A q-value of zero means "not acceptable"; any other value (or none) accepts.
bool quality_is_zero(std::string_view parameters) {
    while (!parameters.empty()) {
        const auto semicolon = parameters.find(';');
        const auto parameter = trim(parameters.substr(0, semicolon));
        // Advance before looking at the parameter, so the loop ends after the last one, which has
        // no semicolon.
        parameters =
            semicolon == std::string_view::npos ? std::string_view{} : parameters.substr(semicolon + 1);
        if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
            const auto value = trim(parameter.substr(2));
            // Only zeros and dots count as zero: "0.000" gives true, while "0.5" stops at the 5
            // and gives false.
            return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
        }
    }
    return false;
}

} // namespace

bool accepts_brotli(std::string_view accept_encoding) {
    // Empty means "not listed", which differs from "refused": for "br;q=0, *" the explicit refusal
    // beats the wildcard, while "gzip, *" falls through to the wildcard and accepts.
    std::optional<bool> explicit_br;
    std::optional<bool> wildcard;
    while (!accept_encoding.empty()) {
        const auto comma = accept_encoding.find(',');
        const auto item = accept_encoding.substr(0, comma);
        accept_encoding =
            comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
        const auto semicolon = item.find(';');
        const auto coding = trim(item.substr(0, semicolon));
        const bool accepted =
            semicolon == std::string_view::npos || !quality_is_zero(item.substr(semicolon + 1));
        if (iequals(coding, "br")) {
            explicit_br = accepted;
        } else if (coding == "*") {
            wildcard = accepted;
        }
    }
    return explicit_br.value_or(wildcard.value_or(false));
}

Response serve_asset(const corvana::assets::Table& table, const Request& request) {
    const auto path = split_target(request.target()).path;
    const auto* entry = table.resolve(request.target());
    if (entry == nullptr) {
        return error_response(Status::not_found, "页面不存在");
    }

    const bool brotli = accepts_brotli(request[Field::accept_encoding]);
    const bool head = request.method() == Verb::head;
    std::string body;
    // A HEAD without Brotli skips decompression, since the entry's recorded size is enough for its
    // Content-Length.
    if (brotli) {
        body = entry->compressed;
    } else if (!head) {
        auto inflated = corvana::assets::decompress(*entry);
        if (!inflated) {
            throw std::runtime_error("asset " + std::string(entry->path) + " does not decompress");
        }
        body = std::move(*inflated);
    }

    Response response{Status::ok, request.version()};
    response.set(Field::content_type, corvana::assets::content_type_for(entry->path));
    // Set for both encodings, so that a shared cache doesn't hand Brotli bytes to a client that
    // can't read them.
    response.set(Field::vary, "Accept-Encoding");
    // Comparing the paths keeps a fallback document, served for an unknown name under /assets/,
    // from being cached for a year.
    const bool immutable = entry->path == path && path.starts_with(immutable_prefix);
    response.set(Field::cache_control, immutable ? "public, max-age=31536000, immutable" : "no-cache");
    if (brotli) {
        response.set(Field::content_encoding, "br");
    }
    // The policy governs documents (and workers, which the web build has none of); on a script,
    // style sheet or picture it would only weigh down every answer. nosniff, which does matter for
    // those, goes on every answer anyway (RequestHandler).
    if (entry->path.ends_with(".html")) {
        for (const auto& header : corvana::assets::page_headers(corvana::assets::PageOrigin::server, path)) {
            response.set(header.name, header.value);
        }
    }
    // The body stays empty here, so the length is set by hand; prepare_payload() would derive it
    // from that empty body.
    if (head) {
        response.content_length(brotli ? body.size() : entry->size);
    } else {
        response.body() = std::move(body);
        response.prepare_payload();
    }
    return response;
}

} // namespace corvana::server::http
