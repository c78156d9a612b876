#include "cluster/job_store.hpp"

namespace corvana::server::cluster {

using store::Statement;

bool claim_job(store::Database& db, std::string_view job, std::string_view node, std::int64_t now,
               std::int64_t next_due, std::int64_t first_due) {
    Statement known{db,
                    "INSERT INTO scheduled_jobs (name, due_at) VALUES (?, ?) ON CONFLICT (name) DO NOTHING"};
    known.bind(1, job).bind(2, first_due).run();
    // The condition on due_at is what makes the claim exclusive: a second node's update finds the
    // row already moved on (after waiting for the first, or retrying its transaction).
    Statement claim{db,
                    "UPDATE scheduled_jobs SET due_at = ?, claimed_by = ? WHERE name = ? AND due_at <= ?"};
    claim.bind(1, next_due).bind(2, node).bind(3, job).bind(4, now).run();
    return db.changes() == 1;
}

void forget_job(store::Database& db, std::string_view job) {
    Statement forget{db, "DELETE FROM scheduled_jobs WHERE name = ?"};
    forget.bind(1, job).run();
}

} // namespace corvana::server::cluster
