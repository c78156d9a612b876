// The table of background tasks, as this domain's pieces of the numbered schema steps (see
// store/migrations.hpp). A released piece is never edited: a change is a new piece with the next
// version.
#pragma once

#include "store/migrations.hpp"

#include <span>

namespace corvana::server::tasks {

std::span<const store::SchemaPiece> schema();

} // namespace corvana::server::tasks
