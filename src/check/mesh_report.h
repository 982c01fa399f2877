// What a look at a whole mesh finds: its pieces, how each can be wound, and the places where
// winding goes wrong. Made by the mesh check; read by the reports, the page and orient.
// Triangles are indices from 0 here; every report shows them from 1.
#pragma once

#include "base/types.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace polywind {

// Where a piece's walk meets a triangle it has already settled and would have to turn again.
struct conflict_report {
    std::uint64_t at = 0;   // the settled triangle: the one whose flip line comes last
    std::uint64_t from = 0; // the neighbour the walk reached it from
    vector edge[2]{};       // the two points at and from share
    // Triangles each a neighbour of the next, the last of the first, around which no winding
    // is consistent; short where a short one can be found.
    std::vector<std::uint64_t> loop;
};

// One set of triangles joined by chains of neighbours (two triangles with exactly two equal
// vertex pairings), numbered by its lowest triangle.
struct piece_report {
    std::uint64_t first = 0;
    std::uint64_t triangles = 0;
    std::uint64_t flips = 0; // the flips the walk from first makes, its conflict's own included
    bool closed = false;     // no edge of the piece is used by one triangle only
    std::uint64_t boundary_edges = 0; // edges used by one triangle only
    bool orientable = true;           // can be wound alike
    // Closed and orientable: the signed volume as the walk leaves it, wound like first.
    // Positive: wound outward, counter-clockwise seen from outside.
    std::optional<double> volume;
    std::optional<conflict_report> conflict;
};

// An edge held by three or more triangles.
struct crowded_edge {
    vector edge[2]{};
    std::vector<std::uint64_t> triangles; // ascending
};

// One edge of one triangle: from corner `corner` to the corner after it.
struct triangle_edge {
    std::uint64_t triangle = 0;
    std::uint8_t corner = 0;
};

enum class verdict {
    consistent, // every piece can be wound alike and is, and no edge is crowded: status 0
    fixable,    // flips would make every piece consistent: status 1
    conflict,   // some piece cannot be wound alike: status 2
};

// The verdict's word in every report: "consistent", "fixable", "conflict".
inline const char* verdict_word(verdict v)
{
    switch (v) {
    case verdict::consistent:
        return "consistent";
    case verdict::fixable:
        return "fixable";
    case verdict::conflict:
        return "conflict";
    }
    return "";
}

struct mesh_report {
    std::uint64_t triangles = 0;
    std::vector<piece_report> pieces; // in the order of their first triangle
    std::vector<crowded_edge> crowded_edges;
    std::vector<std::uint64_t> repeated_points; // triangles that hold one point twice or more
    std::vector<std::uint64_t> not_finite;      // triangles with an infinite or NaN coordinate
    verdict result = verdict::consistent;

    // Per triangle, for orient and the page.
    std::vector<std::uint32_t> piece_of; // index into pieces
    std::vector<std::uint8_t> flipped;   // 1 where its piece's walk turns it (up to a conflict)
    std::vector<triangle_edge> boundary; // every edge used by one triangle only
};

} // namespace polywind
