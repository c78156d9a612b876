/*
 * Merges the domains' schema pieces into one list ordered by version, then applies the versions
 * above the database's own. migrate() relies on that order twice: the last piece holds the highest
 * version, and pieces of one version lie side by side.
 */
#include "store/migrations.hpp"

#include "accounts/schema.hpp"
#include "audit/schema.hpp"
#include "chat/schema.hpp"
#include "cluster/schema.hpp"
#include "desk/schema.hpp"
#include "limits/schema.hpp"
#include "quickreplies/schema.hpp"
#include "sms/schema.hpp"
#include "tenancy/schema.hpp"
#include "tickets/schema.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace corvana::server::store {

namespace {

std::vector<SchemaPiece> assembled() {
    // Within a version, a domain's pieces run after those of the domains before it here.
    const std::array domains{accounts::schema(),     chat::schema(),    tenancy::schema(), desk::schema(),
                             quickreplies::schema(), tickets::schema(), audit::schema(),   limits::schema(),
                             sms::schema(),          cluster::schema()};
    std::vector<SchemaPiece> pieces;
    for (const auto& domain : domains) {
        pieces.insert(pieces.end(), domain.begin(), domain.end());
    }
    // The sort must be stable: pieces of equal version keep the domain order above, so a table is
    // created after those it refers to.
    std::ranges::stable_sort(pieces, {}, &SchemaPiece::version);
    return pieces;
}

} // namespace

std::span<const SchemaPiece> migrations() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const auto pieces = assembled();
    return pieces;
}

void migrate(Database& db, std::span<const SchemaPiece> pieces) {
    const int current = db.user_version();
    const int latest = pieces.empty() ? 0 : pieces.back().version;
    if (current > latest) {
        throw SqliteError(0, "database schema version " + std::to_string(current) +
                                 " is newer than this server knows (" + std::to_string(latest) + ")");
    }
    for (auto step = pieces.begin(); step != pieces.end();) {
        const int version = step->version;
        // Finds where this version's run of pieces ends: with versions 1, 1, 2 the first pass
        // takes two pieces and the second takes one.
        const auto end = std::find_if(
            step, pieces.end(), [version](const SchemaPiece& piece) { return piece.version != version; });
        if (version > current) {
            Transaction transaction{db};
            for (auto piece = step; piece != end; ++piece) {
                db.execute(piece->sql);
            }
            // Written inside the transaction, so the number and the changes it stands for are
            // committed or rolled back together.
            db.set_user_version(version);
            transaction.commit();
        }
        step = end;
    }
}

} // namespace corvana::server::store
