// The walk as written out literally, to check the tables against, and the families of meshes
// the walk's tests run on.
#pragma once

#include "base/types.h"
#include "core/orient.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "core/vertex_index.h"

#include <random>
#include <string>
#include <vector>

namespace polywind {

// The walk's winding test, literally: whether n, reached from v, runs the edge they share the
// way v does, and so must turn.
bool flips_visiting(const polygon& n, const polygon& v);

// What the walk prints when it flips the polygon at index i.
std::string flip_line(long i);

struct outcome {
    fault result;
    std::string text;
    std::vector<polygon> list;
};
// The literal walk: each first visit scans the whole list.
outcome run_oracle(const std::vector<polygon>& list);
// The literal walk from first over list, which it changes, marking what it settles in normed
// (one flag a polygon, kept from walk to walk): its flips, and where it met its conflict.
struct literal_walk {
    long flips = 0;
    bool conflict = false;
    long at = -1, from = -1;
};
literal_walk walk_literally(std::vector<polygon>& list, std::vector<char>& normed, long first);
// normalize on a copy of list.
outcome run_normalize(const std::vector<polygon>& list, unsigned threads = 1);
// Same fault, same lines, same polygons bit for bit (gtest failures otherwise).
void expect_same(const outcome& got, const outcome& want);

// Random flips, random order (all but the first when keep_first), and each polygon started at
// a random vertex of the same winding.
std::vector<polygon> scramble(std::vector<polygon> list, std::mt19937_64& rng,
                              bool keep_first = false);
// A torus of rows x cols quads, two triangles each, wound alike; with twist, its last row joins
// back the other way round (a Moebius band, which cannot be wound alike).
std::vector<polygon> torus(int rows, int cols, bool twist = false);
// list moved by dx along x.
std::vector<polygon> moved(std::vector<polygon> list, float dx);
// An open strip, each triangle joined only to the next.
std::vector<polygon> strip(long n);
// A random mesh from a small pool of points: shared edges, fans, duplicates, degenerate
// triangles, several on one edge, NaN and -0 points, pieces apart; sometimes a closed surface.
std::vector<polygon> random_mesh(std::mt19937_64& rng);
// Copies piled up: a few triangles from a small pool of points (some holding a point twice),
// each repeated up to a few hundred times, some copies turned, in random order or in runs, so
// that crowded edges and doubled points hold long lists; and a few more triangles anywhere.
std::vector<polygon> piled_mesh(std::mt19937_64& rng);
// count random meshes from seed, each walked by normalize on one and four threads and by the
// literal walk; stops at the first that differs.
void check_random_meshes(int count, std::uint64_t seed);

} // namespace polywind
