// The mesh check's report as one JSON object, every list complete, for scripts.
#pragma once

#include "check/mesh_report.h"

#include <string>

namespace polywind {

// The report as one line of JSON and a line end. Keys: triangles, pieces (first, triangles,
// flips, closed, boundary_edges, orientable, volume, wound, conflict {at, from, edge, loop}),
// crowded_edges {edge, triangles}, repeated_points, not_finite, verdict. Triangles are numbers
// from 1; a coordinate is the shortest number that reads back as the same float, or "+INF",
// "-INF", "+NAN", "-NAN"; a volume is rounded to single precision, null where there is none
// or it is not finite.
std::string report_json(const mesh_report& report);

} // namespace polywind
