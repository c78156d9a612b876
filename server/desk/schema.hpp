// The table of the agents' presence and skills, as this domain's pieces of the numbered schema steps
// (see store/migrations.hpp). A released piece is never edited: a change is a new piece with the next
// version.
#pragma once

#include "store/migrations.hpp"

#include <span>

namespace corvana::server::desk {

std::span<const store::SchemaPiece> schema();

} // namespace corvana::server::desk
