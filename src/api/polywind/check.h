// The check of a whole mesh: its pieces, how each can be wound, and where winding goes wrong;
// the record that `polywind-mesh check --json` prints, as values, and as that JSON itself.
//
// A mesh is checked as the triangles of its faces: a face of k corners c0 .. c(k-1) is the
// k - 2 triangles (c0, c1, c2), (c0, c2, c3), ..., numbered one after another in face order.
// Triangles are numbered from 1 here, as in every report of the tool, and so are faces.
#pragma once

#include "polywind/mesh.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace polywind {

// Where a piece's walk meets a triangle it has already settled and would have to turn again.
struct check_conflict {
    std::uint64_t at = 0;   // the settled triangle
    std::uint64_t from = 0; // the neighbour the walk reached it from
    std::array<point, 2> edge{};
    // Triangles each a neighbour of the next, the last of the first, around which no winding
    // is consistent; short where a short one can be found.
    std::vector<std::uint64_t> loop;
};

// How a closed piece is wound by its first triangle: counter-clockwise seen from outside
// (positive volume), or from inside.
enum class check_winding { outward, inward };

// How a piece's faces stand against the rule that every face looks out of the material (a
// cavity's faces into the hollow).
enum class check_facing {
    out,       // every face does
    in,        // none does: the piece turns whole
    mixed,     // some do: orient turns the others
    undecided, // no side of it holds the material clearly (an open piece below the margin, a
               // closed one of volume 0): orient leaves it as its walk winds it
};

// A set of triangles joined by chains of neighbours (two triangles with exactly two equal
// vertex pairings), numbered by its lowest triangle. A triangle with a repeated point belongs
// to no piece; a copy of an earlier one (the same three points) belongs to that one's piece.
struct check_piece {
    std::uint64_t first = 0;
    std::uint64_t triangles = 0;
    std::uint64_t flips = 0; // the triangles a walk from first turns to wind them like first
    bool closed = false;     // watertight: no edge is used by one triangle only
    std::uint64_t boundary_edges = 0;
    bool orientable = true; // can be wound alike
    // Closed and orientable: the signed volume once wound like first (its sign exact), and
    // that sign.
    std::optional<double> volume;
    std::optional<check_winding> wound;
    std::optional<check_conflict> conflict;
    std::uint32_t depth = 0;             // the closed pieces around it
    std::optional<std::uint64_t> inside; // the closest of them, numbered from 1
    std::optional<check_facing> faces;   // none where it cannot be wound alike
    std::uint64_t turn = 0;              // its triangles orient turns by default
    // An open piece wound alike: how clearly its side was read, from 0 to 1; below 0.25 it is
    // undecided.
    std::optional<double> margin;
};

// An edge that three or more triangles hold: a non-manifold ("crowded") edge.
struct check_edge {
    std::array<point, 2> edge{};
    std::vector<std::uint64_t> triangles; // ascending
};

enum class check_verdict {
    consistent, // orient would change nothing (the command's status 0)
    fixable,    // orient would turn faces, and can (status 1)
    conflict,   // some piece cannot be wound alike, an edge is crowded, or a face cannot turn
                // whole (status 2)
};
// "consistent", "fixable", "conflict".
const char* check_verdict_name(check_verdict v) noexcept;

// Faces here are the mesh's own, numbered from 1: a face of k corners is k - 2 triangles.
struct check_report {
    std::uint64_t triangles = 0;
    std::vector<check_piece> pieces; // in the order of their first triangle
    std::vector<check_edge> crowded_edges;
    std::vector<std::uint64_t> repeated_points; // triangles that hold one point twice or more
    std::vector<std::uint64_t> not_finite;      // triangles with an infinite or NaN coordinate
    std::vector<std::uint64_t> degenerate;      // the faces of repeated_points
    // Faces with the points of an earlier face, in any order: (earlier, copy), by copy.
    std::vector<std::array<std::uint64_t, 2>> duplicates;
    std::vector<std::uint64_t> turn;        // the faces orient turns by default
    std::vector<std::uint64_t> split_faces; // faces whose triangles would turn apart
    // Every piece closed (watertight), none crossing another, every face looking out of the
    // material.
    bool bounds_volume = false;
    check_verdict verdict = check_verdict::consistent;
};

// What a look at the whole mesh finds; changes nothing. Throws mesh_error (invalid) when a
// corner names no point or a face has fewer than three corners.
check_report check(const mesh_view& m);
check_report check(const mesh& m);
// For triangles that hold their points themselves, as STL and the tool's text do.
check_report check(std::span<const triangle> list);

// The version of the report's keys, its JSON's "schema": it grows when a key changes its
// meaning or goes away, not when one is added.
inline constexpr int report_schema = 1;

// The file a report is about, as the JSON's first keys say it: its name and the format it was
// read as, each null where the mesh was read from none.
struct report_source {
    std::optional<std::string> file;
    std::optional<file_format> format;
};

// The same report as the one line of JSON that `polywind-mesh check --json` prints, line end
// included: the same keys in the same order (file and format from from, then the version of
// the keys, schema, then the record's), coordinates as the shortest numbers that read back as
// the same floats, "+INF", "-INF", "+NAN" or "-NAN" for the others.
std::string check_json(const mesh_view& m, const report_source& from = {});
std::string check_json(const mesh& m, const report_source& from = {});
std::string check_json(std::span<const triangle> list, const report_source& from = {});

} // namespace polywind
