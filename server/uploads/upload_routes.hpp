// Conversation files: POST /api/chat/upload (multipart field `file`, at most 50 MiB) answers
// {media_type, url, file_name, size}; GET /api/chat/files/<name> serves a stored file back.
//
// Pictures, sound and video are served with their real type (from their first bytes) so that pages
// can show and play them; every other file only as a download (application/octet-stream with
// Content-Disposition: attachment). No answer lets a browser guess a type (nosniff), and none may
// run scripts (a sandboxing Content-Security-Policy), so an uploaded page can never act on the site.
#pragma once

#include "auth/guarded_router.hpp"
#include "http/multipart.hpp"
#include "uploads/upload_store.hpp"

namespace corvana::server::uploads {

// POST /api/upload?folder= (tenant staff): the same for the console's files, recorded against the
// tenant (see tenant_files.hpp); the folder is one of a fixed set.
void add_upload_routes(auth::GuardedRouter& routes, UploadStore& uploads, store::Store& store, Clock clock);

// The non-empty file of a multipart form's field `file`, at most `max_bytes`; throws DomainError.
http::FormPart file_of_form(const http::RequestContext& request, std::size_t max_bytes,
                            std::string_view too_large_detail);

} // namespace corvana::server::uploads
