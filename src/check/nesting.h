// Which closed pieces lie around each piece: a ray from a point of the piece crosses a closed
// piece an odd number of times exactly when the point is inside it. Decided exactly on the
// floats (see exact.h), every degenerate direction of the ray resolved by one consistent
// perturbation, and in one pass over the closed pieces' triangles, whatever their number.
#pragma once

#include "base/types.h"
#include "core/vertex_index.h"

#include <cstdint>
#include <span>
#include <vector>

namespace polywind {

struct nesting {
    std::vector<u32> depth;  // per piece: how many closed pieces lie around it
    std::vector<u32> inside; // per piece: the closest of them (the deepest), or none
};

// For pieces 0 .. pieces - 1, where triangle t belongs to piece[t] (none: to no piece, as a
// degenerate triangle or a copy, which no ray counts) and closed[k] says that piece k is closed.
// A piece lies around another when the other's box is inside its own and a point of the other
// (one of its corners that lies on no surface of the first; where every corner does, none) is
// inside it. A closed piece with a coordinate that is not finite lies around nothing, and a
// piece with one has no point to look from. Runs on threads threads; the result does not
// depend on them. Throws std::bad_alloc.
nesting find_nesting(std::span<const polygon> list, std::span<const u32> piece, u32 pieces,
                     std::span<const std::uint8_t> closed, unsigned threads);

// Whether a ray from q along +x, started off q by an infinitesimal step (0, e, e^2), passes
// through triangle a b c in front of q: +1 or -1 for a crossing, by the sign of the triangle's
// normal along x, else 0. The step decides every ray that meets an edge or a corner the same way
// for all the triangles there, so a closed surface is crossed an odd number of times exactly
// when q is inside it. q must lie off the triangle, all points finite.
int ray_crossing(vector a, vector b, vector c, vector q);

// Whether q lies on the closed triangle a b c (its inside, an edge or a corner); a triangle of
// no area is never met. Exact; finite points.
bool on_triangle(vector a, vector b, vector c, vector q);

} // namespace polywind
