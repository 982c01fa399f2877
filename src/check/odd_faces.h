// The edges of a mesh as its vertex index shows them, in one pass over each vertex's triangles:
// the edges one triangle uses alone (boundary) and those three or more use (crowded), and the
// triangles that take no part in the walk: those that hold a point twice (degenerate: they
// have no edge of their own to share) and copies of an earlier triangle (the same three points,
// in any order: a second layer over the first that would crowd each of its edges).
#pragma once

#include "base/types.h"
#include "check/mesh_report.h"
#include "core/vertex_index.h"

#include <cstdint>
#include <span>
#include <vector>

namespace polywind {

struct copy_of {
    u32 original, copy; // list indices, original < copy
    bool same_winding;  // the copy runs its points in the original's cyclic order
};

struct odd_faces {
    std::vector<u32> degenerate; // ascending
    std::vector<copy_of> copies; // by copy, ascending; each with the first triangle it copies
    bool empty() const { return degenerate.empty() && copies.empty(); }
};

struct edge_survey {
    std::vector<triangle_edge> boundary; // by triangle and corner
    // By their triangles; edges with the same triangles (copies share all three) by the bits of
    // their points, as the first of those triangles runs them.
    std::vector<crowded_edge> crowded;
    odd_faces odd;
};

// The survey of list from its vertex index: ix.ids by place and its stars, order giving the
// list index at each place. Every triangle counts on its edges, degenerate ones and copies too.
// Two triangles are copies when their three vertex ids are the same; a triangle whose ids
// repeat is degenerate and no copy. Runs on threads threads; the result does not depend on
// them.
edge_survey survey_edges(std::span<const polygon> list, const vertex_index& ix, const u32* order,
                         unsigned threads);

// The odd triangles of list, from a vertex index of its own. Throws std::bad_alloc.
odd_faces find_odd_faces(std::span<const polygon> list, unsigned threads = 0);

// The triangles of a list of count that are neither degenerate nor copies, ascending.
std::vector<u32> plain_faces(const odd_faces& odd, u32 count);

} // namespace polywind
