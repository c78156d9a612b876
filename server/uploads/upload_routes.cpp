/*
 * Takes uploads from multipart forms and serves stored files back. Both upload routes get the file
 * out of the form with file_of_form, hand it to UploadStore::save and answer with stored_json; the
 * staff route also records it against the tenant. Serving asks the store for the bytes and their
 * type, and the headers follow from that type.
 */
#include "uploads/upload_routes.hpp"

#include "domain_error.hpp"
#include "http/multipart.hpp"
#include "http/response.hpp"
#include "uploads/tenant_files.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::server::uploads {

namespace {

using http::Status;

// Room for the multipart framing around a file of the largest size.
constexpr std::size_t framing_allowance = std::size_t{64} * 1024;

constexpr const char* too_large = "文件不能超过 50MB";

// The name goes into the quoted header value unescaped, which relies on load having accepted it:
// such a name holds only lower-case letters, digits and one dot at most.
http::Response serve_file(const ServedFile& file, std::string_view name) {
    http::Response response{Status::ok, 11};
    response.set(http::Field::server, http::server_name);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy", "default-src 'none'; media-src 'self'; sandbox");
    // A week (604800 seconds) in the browser's own cache. Immutable fits because each save makes a
    // new random name instead of rewriting an existing file.
    response.set(http::Field::cache_control, "private, max-age=604800, immutable");
    if (file.type.kind == MediaKind::file) {
        response.set(http::Field::content_type, "application/octet-stream");
        response.set(http::Field::content_disposition, "attachment; filename=\"" + std::string(name) + "\"");
    } else {
        response.set(http::Field::content_type, file.type.content_type);
    }
    response.body() = file.data;
    // Sets the length header from the body, so it has to follow the assignment of the body.
    response.prepare_payload();
    return response;
}

nlohmann::json stored_json(const StoredFile& stored) {
    return {{"media_type", to_string(stored.kind)},
            {"url", stored.url},
            {"file_name", stored.file_name},
            {"size", stored.size}};
}

} // namespace

// Takes the first part that is called file and carries a file name; a plain text field of that
// name is passed over. The result is a copy, as the parsed parts end with this function.
http::FormPart file_of_form(const http::RequestContext& request, std::size_t max_bytes,
                            std::string_view too_large_detail) {
    const auto boundary = http::form_boundary(request.request()[http::Field::content_type]);
    if (!boundary) {
        throw DomainError(Failure::unsupported, "请以 multipart/form-data 上传文件");
    }
    const auto parts = http::parse_form(request.request().body(), *boundary);
    if (!parts) {
        throw DomainError(Failure::invalid, "上传内容格式错误");
    }
    const auto file = std::ranges::find_if(
        *parts, [](const http::FormPart& part) { return part.name == "file" && part.file_name; });
    if (file == parts->end()) {
        throw DomainError(Failure::invalid, "缺少文件字段 file");
    }
    // The route's body limit includes 64 KiB for framing, so a file slightly over the maximum can
    // still arrive here. A file of exactly max_bytes is accepted.
    if (file->data.size() > max_bytes) {
        throw DomainError(Failure::too_large, std::string(too_large_detail));
    }
    if (file->data.empty()) {
        throw DomainError(Failure::invalid, "文件为空");
    }
    return *file;
}

void add_upload_routes(auth::GuardedRouter& routes, UploadStore& uploads, store::Store& store, Clock clock) {
    routes.open(http::Verb::post, "/api/chat/upload",
                [&uploads](const http::RequestContext& request) {
                    // Asked before the form is parsed, so a sender over the limit costs no parsing
                    // or disk work, and attempts with a bad form have passed the limiter as well.
                    uploads.admit(request.client_address());
                    const auto file = file_of_form(request, max_upload_bytes, too_large);
                    return http::json_response(Status::ok,
                                               stored_json(uploads.save(file.data, *file.file_name)));
                },
                {max_upload_bytes + framing_allowance});

    routes.post("/api/upload", auth::roles::tenant_staff,
                [&uploads, &store, clock](const http::RequestContext& request, const auth::Caller& caller) {
                    const auto folder = request.query("folder").value_or("common");
                    // Tested before saving, so a wrong folder leaves no file on disk.
                    if (!is_tenant_folder(folder)) {
                        throw DomainError(Failure::invalid, "上传目录无效");
                    }
                    const auto file = file_of_form(request, max_upload_bytes, too_large);
                    // Saving comes first because the row needs the name, kind and size that it
                    // produces. It also keeps the disk work outside the store's write.
                    const auto stored = uploads.save(file.data, *file.file_name);
                    store.write([&](store::Database& db) {
                        record_tenant_file(db, caller.tenant(), folder, stored, to_unix_seconds(clock()));
                    });
                    return http::json_response(Status::ok, stored_json(stored));
                },
                audit::Audited{"uploads"}, {max_upload_bytes + framing_allowance});

    routes.open(http::Verb::get, std::string(files_path) + "{name}",
                [&uploads](const http::RequestContext& request) {
                    const auto& name = request.param("name");
                    const auto file = uploads.load(name);
                    // A malformed name, a missing file and an unconfigured directory all end in
                    // the same not-found answer.
                    if (!file) {
                        throw DomainError(Failure::not_found, "文件不存在");
                    }
                    return serve_file(*file, name);
                });
}

} // namespace corvana::server::uploads
