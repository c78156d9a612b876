/*
 * Keeps the record of staff uploads in the tenant_files table, while the bytes themselves are
 * handled by UploadStore. The link between the two is the stored name: it is the table's key and
 * the last part of the file's address.
 */
#include "uploads/tenant_files.hpp"

#include <algorithm>
#include <array>

namespace corvana::server::uploads {

namespace {

constexpr std::array<std::string_view, 4> folders{"common", "kb", "avatar", "logo"};

} // namespace

bool is_tenant_folder(std::string_view folder) {
    return std::ranges::find(folders, folder) != folders.end();
}

// Expects a file that is already saved and a folder the caller has tested with is_tenant_folder,
// since neither is checked here.
void record_tenant_file(store::Database& db, auth::TenantId tenant, std::string_view folder,
                        const StoredFile& file, std::int64_t now) {
    store::Statement insert{db, "INSERT INTO tenant_files (name, tenant_id, folder, kind, file_name, size,"
                                " created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"};
    insert.bind(1, file.name).bind(2, tenant.value).bind(3, folder).bind(4, to_string(file.kind));
    insert.bind(5, file.file_name).bind(6, static_cast<std::int64_t>(file.size)).bind(7, now);
    insert.run();
}

std::optional<TenantFile> find_tenant_file(store::Database& db, auth::TenantId tenant, std::string_view url) {
    // Must come before the prefix is cut off, because substr throws when the address is shorter
    // than the prefix.
    if (!is_upload_url(url)) {
        return std::nullopt;
    }
    store::Statement select{db, "SELECT kind, file_name FROM tenant_files WHERE name = ? AND tenant_id = ?"};
    select.bind(1, url.substr(files_path.size())).bind(2, tenant.value);
    if (!select.step()) {
        return std::nullopt;
    }
    return TenantFile{select.column_text(0), select.column_text(1)};
}

TenantFileUsage tenant_file_usage(store::Database& db, auth::TenantId tenant) {
    store::Statement select{db,
                            "SELECT count(*), COALESCE(sum(size), 0) FROM tenant_files WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    // An aggregate without GROUP BY yields exactly one row, even for a tenant without files, so
    // the result of step needs no test; COALESCE turns the null sum of no rows into 0.
    select.step();
    return {select.column_int(0), select.column_int(1)};
}

} // namespace corvana::server::uploads
