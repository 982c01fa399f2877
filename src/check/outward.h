// The rule that says which way each piece should face: every face's front looks out of the
// material. A closed piece bounds a volume: inside an even number of closed pieces it faces out
// (positive volume), inside an odd number in (a cavity). An open piece has no inside of its
// own; which side holds the material is read from the winding number of the whole mesh a
// little in front of and behind its faces: behind, the material, an odd winding number; in
// front, an even one. The piece faces the way that fits better, when it fits clearly better.
#pragma once

#include "base/types.h"
#include "core/vertex_index.h"

#include <cstdint>
#include <span>
#include <vector>

namespace polywind {

// What the rule needs of a piece.
struct piece_facts {
    bool closed = false, orientable = true;
    int volume_sign = 0; // closed and orientable: the sign of its volume as walked
};

// What the rule says of a piece.
struct piece_side {
    u32 depth = 0;        // the closed pieces around it
    u32 inside = none;    // the closest of them
    bool decided = false; // false: an open piece below the margin, a closed one of volume 0,
                          // or one that cannot be wound alike: it stays as its walk leaves it
    bool turn = false;    // decided, and the piece turns whole after its walk
    double margin = 0;    // open pieces: how clearly one way fits better, 0 to 1 (1 for a
                          // closed surface alone); closed ones 1
};

// The least margin at which an open piece is decided. The side is read at 32,768 faces in all,
// shared out evenly, at least one and at most 24 a piece, the largest pieces first: beyond
// that, the smallest open pieces are not read and stay undecided, so that a soup of loose
// triangles costs what a few thousand pieces do.
inline constexpr double clear_margin = 0.25;

// The side of each piece k (piece[t] == k; none for a triangle of no piece, such as a copy or
// a degenerate one), the piece's triangles wound as walked says (1: turned by its walk).
// Runs on threads threads; the result does not depend on them. Throws std::bad_alloc.
std::vector<piece_side> decide_sides(std::span<const polygon> list, std::span<const u32> piece,
                                     std::span<const std::uint8_t> walked,
                                     std::span<const piece_facts> pieces, unsigned threads);

} // namespace polywind
