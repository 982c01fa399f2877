// What orient does with a checked mesh: which faces it turns, under which rule, and which
// pieces it cannot wind. A function of the check's report alone, once per file.
#pragma once

#include "base/types.h"
#include "check/mesh_report.h"
#include "check/odd_faces.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace polywind {

enum class wind_rule {
    outward,     // every piece by the rule: each face looks out of the material (the default)
    every_piece, // each piece like its own first triangle, as its walk leaves it
    like_first,  // as polywind -n: piece 1 of every triangle's walk like triangle 1, the rest
                 // as they are
};

struct winding_plan {
    // Per face (per triangle where the face map has no start): 1 where orient turns it.
    std::vector<std::uint8_t> turn;
    // The pieces to wind that cannot be wound alike, by their number from 1: orient stops, or
    // with --keep-going leaves each as it was.
    std::vector<std::pair<std::size_t, piece_report>> conflicts;
    // Faces whose triangles the rule would turn apart; each stays as it was.
    std::vector<std::uint64_t> split_faces;
    std::uint64_t turned = 0;    // faces
    std::uint64_t wound = 0;     // pieces wound
    std::uint64_t left = 0;      // pieces left as they are
    std::uint64_t undecided = 0; // pieces wound but with no side read (see outward.h)
};

// The plan for report under rule; like_first needs the report's like_first walk. A face turns
// whole, when its triangles that have an area all turn; where some would and some would not,
// it is a split face and turns not at all.
winding_plan plan_winding(const mesh_report& report, const face_map& faces, wind_rule rule);

// Per face, 1 for a face that holds a triangle with a repeated point (with degenerate) or that
// copies an earlier face triangle for triangle (with duplicates).
std::vector<std::uint8_t> faces_to_drop(const mesh_report& report, const face_map& faces,
                                        bool degenerate, bool duplicates);
// The same from the odd triangles of a list of triangles, for a mesh not checked.
std::vector<std::uint8_t> faces_to_drop(const odd_faces& odd, std::size_t triangles,
                                        const face_map& faces, bool degenerate, bool duplicates);

// The face of each triangle, for face numbers in reports.
std::uint64_t face_of(const face_map& faces, std::uint64_t triangle);

} // namespace polywind
