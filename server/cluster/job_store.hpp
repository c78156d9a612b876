// The claims on scheduled jobs (see schema.cpp). Times are Unix seconds.
#pragma once

#include "store/database.hpp"

#include <cstdint>
#include <string_view>

namespace corvana::server::cluster {

// Claims the job's run that is due at `now` for `node` and makes the next one due at `next_due`.
// False when the run is not due yet, or another node claimed it first: of several nodes claiming
// at once, exactly one gets true. A job never claimed before is first due at `first_due`.
bool claim_job(store::Database& db, std::string_view job, std::string_view node, std::int64_t now,
               std::int64_t next_due, std::int64_t first_due = 0);

// Drops what is known of the job's runs: its next claim counts from its `first_due` again (a job
// whose schedule changed).
void forget_job(store::Database& db, std::string_view job);

} // namespace corvana::server::cluster
