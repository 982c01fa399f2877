// The mesh check's report as one JSON object, every list complete, for scripts; written as it
// is made, so that its memory does not grow with the report.
#pragma once

#include "base/types.h"
#include "check/mesh_report.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace polywind {

// Keys put before the report's own, in their order: what a record of several reports says of
// the file it is about ("file", "format", a schema number).
struct report_field {
    std::string key;
    std::variant<std::string, std::int64_t> value;
};
struct report_header {
    std::vector<report_field> fields;
};

// The header's keys, then the report's: triangles, pieces (first, triangles, flips, closed,
// boundary_edges, orientable, volume, wound, conflict {at, from, edge, loop}, depth, inside,
// faces, turn, margin), crowded_edges {edge, triangles}, repeated_points, not_finite,
// degenerate, duplicates, turn, split_faces, bounds_volume, verdict; one line and a line end.
// Triangles are numbers from 1, and so are faces, as map holds them (each triangle a face where
// it has no start); a coordinate is the shortest number that reads back as the same float, or
// "+INF", "-INF", "+NAN", "-NAN"; a volume is a double, exact in its sign, null where there is
// none. False when out fails.
bool write_report_json(const mesh_report& report, const report_header& header, const sink& out,
                       const face_map& map = {});

// The same, as a string, for a small report.
std::string report_json(const mesh_report& report, const report_header& header = {},
                        const face_map& map = {});

} // namespace polywind
