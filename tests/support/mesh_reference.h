// The mesh check written out literally, to check the fast one against: every pair of triangles
// is counted, every walk is the walk as it stands, every edge is compared with every other.
#pragma once

#include "base/types.h"
#include "check/mesh_report.h"
#include "core/orient.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "core/vertex_index.h"

#include <span>

namespace polywind {

// What check_mesh gives for list, by the slowest, plainest means: triangles with a repeated
// point and copies of earlier ones set apart by vm over all pairs, then for the rest pieces by
// matched() over all pairs, walks by the recursive walk, loops by a breadth-first search over
// (triangle, turned) states, edges by comparing every pair, volumes summed in quadruple
// precision with compensation. Crowded edges come ordered by their triangle lists. The verdict
// is the walks' alone: conflict, else fixable where a walk flips, else consistent; the sides of
// the pieces are not looked at. Quadratic: small lists only.
mesh_report reference_check(std::span<const polygon> list);

// Whether every point of a is a point of b by vm, and every point of b one of a: the same
// triangle, in any order or winding.
bool same_points(const polygon& a, const polygon& b);

} // namespace polywind
