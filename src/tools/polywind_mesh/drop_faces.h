// Faces left out of a mesh on request: those that hold a point twice and copies of an earlier
// face, for orient's and convert's --drop-degenerate and --drop-duplicates.
#pragma once

#include "formats/mesh_data.h"

#include <cstdint>
#include <vector>

namespace polywind {

// The faces of m to leave out, one flag a face: with degenerate, a face with a triangle of its
// fan that holds a point twice; with duplicates, a face whose triangles each copy one of an
// earlier face. Throws std::bad_alloc.
std::vector<std::uint8_t> faces_to_leave_out(const mesh_data& m, bool degenerate, bool duplicates);

// m without the faces drop sets, every per-face and per-corner value going with them (for a
// soup, its points too); the count of faces left out.
std::size_t leave_out_faces(mesh_data& m, const std::vector<std::uint8_t>& drop);

} // namespace polywind
