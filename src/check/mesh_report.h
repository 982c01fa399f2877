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

// How a piece's faces stand against the rule.
enum class facing {
    out,       // every face looks out of the material (a cavity's: into the hollow)
    in,        // every face looks into it: the piece turns whole
    mixed,     // some of each: the walk turns some
    undecided, // no side of it holds the material clearly (an open piece below the margin, a
               // closed one of volume 0): it stays as its walk leaves it
    none,      // it cannot be wound alike
};

// The word of each in the reports: "out", "in", "mixed", "undecided"; none has no word.
inline const char* facing_word(facing f)
{
    switch (f) {
    case facing::out:
        return "out";
    case facing::in:
        return "in";
    case facing::mixed:
        return "mixed";
    case facing::undecided:
        return "undecided";
    case facing::none:
        return nullptr;
    }
    return nullptr;
}

// One set of triangles joined by chains of neighbours (two triangles with exactly two equal
// vertex pairings), numbered by its lowest triangle. A triangle with a repeated point belongs
// to no piece; a copy of an earlier triangle (the same three points) belongs to that one's
// piece and counts among its triangles, but takes no part in its walk.
struct piece_report {
    std::uint64_t first = 0;
    std::uint64_t triangles = 0;
    std::uint64_t flips = 0; // the flips the walk from first makes, its conflict's own included
    bool closed = false;     // no edge of the piece is used by one triangle only
    std::uint64_t boundary_edges = 0; // edges used by one triangle only
    bool orientable = true;           // can be wound alike
    // Closed and orientable: the signed volume as the walk leaves it, wound like first.
    // Positive: wound outward, counter-clockwise seen from outside. Its sign is exact.
    std::optional<double> volume;
    std::optional<conflict_report> conflict;

    // Against the rule that every face looks out of the material (see outward.h):
    std::uint32_t depth = 0;             // closed pieces around it
    std::optional<std::uint32_t> inside; // the closest of them, an index into pieces
    facing faces = facing::out;
    std::uint64_t turn = 0;       // its triangles the default orient turns, copies of them included
    std::optional<double> margin; // an open piece wound alike: how clearly its side was read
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
    consistent, // orient would change nothing: status 0
    fixable,    // orient would turn faces, and can: status 1
    conflict,   // some piece cannot be wound alike, an edge is crowded, or a face's triangles
                // would turn apart: status 2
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

// A triangle with the same three points as an earlier one.
struct duplicate_face {
    std::uint64_t original = 0, copy = 0; // the first triangle with those points, and this one
    bool same_winding = true;             // the copy runs them in the original's order
};

// polywind -n's own walk from triangle 1 over every triangle, those with a repeated point and
// copies among them: what orient --like-first does.
struct first_walk {
    std::uint64_t flips = 0;
    std::optional<conflict_report> conflict;
    std::vector<std::uint8_t> flipped; // per triangle: 1 where the walk turns it
};

struct mesh_report {
    std::uint64_t triangles = 0;
    std::vector<piece_report> pieces; // in the order of their first triangle
    std::vector<crowded_edge> crowded_edges;
    std::vector<std::uint64_t> repeated_points; // triangles that hold one point twice or more
    std::vector<std::uint64_t> not_finite;      // triangles with an infinite or NaN coordinate
    std::vector<duplicate_face> duplicates;     // by copy
    // The faces whose triangles the default orient would turn apart (some, not all): orient
    // cannot turn them, each turns whole.
    std::vector<std::uint64_t> split_faces;
    // Every piece closed, none crossing another, every face looking out of the material.
    bool bounds_volume = false;
    verdict result = verdict::consistent;

    // Per triangle, for orient and the page.
    std::vector<std::uint32_t> piece_of;  // index into pieces; none for a repeated point
    std::vector<std::uint8_t> flipped;    // 1 where its piece's walk turns it (up to a conflict)
    std::vector<std::uint8_t> turn;       // 1 where the default orient turns it
    std::vector<triangle_edge> boundary;  // every edge used by one triangle only
    std::optional<first_walk> like_first; // when asked for
};

// A triangle's piece where it belongs to none.
inline constexpr std::uint32_t no_piece = 0xffffffff;

} // namespace polywind
