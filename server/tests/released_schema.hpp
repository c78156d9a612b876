// The schema steps exactly as they were released, one piece per version, kept here only to check
// that the domains' pieces still build the same schema. Never edit them: databases in use were
// built by this text.
#pragma once

#include "store/migrations.hpp"

#include <span>

namespace corvana::server::testing {

std::span<const store::SchemaPiece> released_schema_steps();

} // namespace corvana::server::testing
