// The mesh check's report for people: short, every triangle by its number from 1, every point
// in the tool's number form.
#pragma once

#include "base/types.h"
#include "check/mesh_report.h"

#include <cstddef>
#include <string>

namespace polywind {

// The whole report for the mesh called name: a summary line, one line per piece (those after
// the first 20 summed up in one) with how its faces stand against the rule, the conflicts with
// their loops, the faces that face the wrong way, and the lists of crowded edges, repeated
// points, copies and non-finite points, each cut after 10 items with "and N more". Faces are
// numbered as faces holds them (each triangle a face where it has no start).
std::string report_text(const mesh_report& report, const std::string& name,
                        const face_map& faces = {});

// Where piece (number from 1) goes wrong, on one line without a line end: the triangle the walk
// must turn again, the one it came from, the edge they share and the loop (first 10 of it).
// The piece must hold a conflict.
std::string conflict_text(const piece_report& piece, std::size_t number);

} // namespace polywind
