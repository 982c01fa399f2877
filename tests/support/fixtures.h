// The meshes the tests are made of: one alphabet of points for the small drawn fixtures, and
// the generated families (torus, strip, random pools) with the ways to shuffle and move them.
// Deterministic: the same arguments and seed give the same list, bit for bit.
#pragma once

#include "base/types.h"

#include <random>
#include <span>
#include <string>
#include <vector>

namespace polywind {

// The points of the drawn fixtures, on the plane z = 0 but G:
//
//       C   H      A the origin, B and C on the axes, D and E opposite them,
//       |          F below B, H the far corner of the unit square A B H C,
//   E - A - B      G above A (out of the page).
//       |   |
//       D   F
inline constexpr vector A{0, 0, 0}, B{1, 0, 0}, C{0, 1, 0}, D{0, -1, 0}, E{-1, 0, 0}, F{1, -1, 0},
    G{0, 0, 1}, H{1, 1, 0};

// A torus in space of rows x cols quads, two triangles each, wound alike (its volume far from
// zero); with twist, its last row joins back the other way round (a Moebius band, which cannot
// be wound alike). Points and triangles run row by row; each point is computed once, so equal
// corners have equal bits.
std::vector<polygon> torus(int rows, int cols, bool twist = false);
// An open strip of n triangles on the plane z = 0, wound alike, each joined only to the next.
std::vector<polygon> strip(long n);
// A random mesh from a small pool of points: shared edges, fans, duplicates, degenerate
// triangles, several on one edge, NaN and -0 points, pieces apart; sometimes a torus beneath.
std::vector<polygon> random_mesh(std::mt19937_64& rng);
// Copies piled up: a few triangles from a small pool of points (some holding a point twice),
// each repeated up to a few hundred times, some copies turned, in random order or in runs, so
// that crowded edges and doubled points hold long lists; and a few more triangles anywhere.
std::vector<polygon> piled_mesh(std::mt19937_64& rng);

// Random flips, random order (all but the first when keep_first), and each polygon started at
// a random vertex of the same winding.
std::vector<polygon> scramble(std::vector<polygon> list, std::mt19937_64& rng,
                              bool keep_first = false);
// list moved by dx along x.
std::vector<polygon> moved(std::vector<polygon> list, float dx);

// list as plain input: nine numbers a line, each the shortest text that reads back as its
// float (whole numbers without a point). For finite coordinates.
std::string plain_text(std::span<const polygon> list);
// list as polywind writes it (output_file).
std::string list_text(const std::vector<polygon>& list);

} // namespace polywind
