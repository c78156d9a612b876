// The files a tenant's staff upload from the console (knowledge attachments, avatars, logos): kept
// like conversation files, and also recorded against the tenant with their folder, so that they can
// be counted and their kind known without reading them.
#pragma once

#include "auth/caller.hpp"
#include "store/database.hpp"
#include "uploads/upload_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::server::uploads {

// The folders a tenant file may go to; anything else is refused.
bool is_tenant_folder(std::string_view folder);

void record_tenant_file(store::Database& db, auth::TenantId tenant, std::string_view folder,
                        const StoredFile& file, std::int64_t now);

struct TenantFile {
    std::string media_type; // image, video, audio or file
    std::string file_name;
};

// The tenant's file at this address (as `StoredFile::url`); nullopt for another tenant's or none.
std::optional<TenantFile> find_tenant_file(store::Database& db, auth::TenantId tenant, std::string_view url);

struct TenantFileUsage {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};
TenantFileUsage tenant_file_usage(store::Database& db, auth::TenantId tenant);

} // namespace corvana::server::uploads
