// The mesh check: pieces, their walks and loops, crowded and boundary edges, volumes.
#pragma once

#include "base/types.h"
#include "check/mesh_report.h"

#include <span>

namespace polywind {

struct check_settings {
    unsigned threads = 0;            // 0: every processor; the report does not depend on them
    bool like_first = false;         // also polywind -n's own walk (mesh_report::like_first)
    const face_map* faces = nullptr; // the file's faces, where some hold several triangles
};

// What a look at the whole list finds (see mesh_report.h); changes nothing. Each piece's walk
// is the walk normalize makes from the piece's first triangle over the triangles that are
// neither degenerate nor copies, so on a list with neither piece 1 is what normalize does.
// Each piece's side then follows the rule of outward.h. Throws std::bad_alloc when memory
// runs out.
mesh_report check_mesh(std::span<const polygon> list, const check_settings& options);
mesh_report check_mesh(std::span<const polygon> list, unsigned threads = 0);

} // namespace polywind
