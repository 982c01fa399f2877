// The mesh check: pieces, their walks and loops, crowded and boundary edges, volumes.
#pragma once

#include "base/types.h"
#include "check/mesh_report.h"

#include <span>

namespace polywind {

// What a look at the whole list finds (see mesh_report.h); changes nothing. Each piece's walk
// is the walk normalize makes from the piece's first triangle, so piece 1 is what normalize
// does. Runs on threads threads (0: every processor); the report does not depend on them.
// Throws std::bad_alloc when memory runs out.
mesh_report check_mesh(std::span<const polygon> list, unsigned threads = 0);

} // namespace polywind
