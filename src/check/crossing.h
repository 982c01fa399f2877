// Whether two pieces pass through each other, for the question whether a mesh bounds a volume:
// shells that touch still do, shells that cross do not.
#pragma once

#include "base/types.h"
#include "core/vertex_index.h"

#include <span>

namespace polywind {

// True when an edge of a triangle of one piece passes through the inside of a triangle of
// another: its ends strictly on the two sides of the triangle's plane, and the crossing point
// strictly inside the triangle. Touching (at a point, along an edge, face to face) is no
// crossing. piece[t] is the piece of triangle t, none for no piece. Exact; triangles with a
// coordinate that is not finite are passed over. Runs on threads threads. Throws
// std::bad_alloc.
bool pieces_cross(std::span<const polygon> list, std::span<const u32> piece, u32 pieces,
                  unsigned threads);

// Whether segment p q passes through the inside of triangle a b c as above.
bool segment_crosses(vector p, vector q, vector a, vector b, vector c);

} // namespace polywind
