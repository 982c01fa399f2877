// The walk as written out literally, to check the walk's tables and the check against.
#pragma once

#include "base/types.h"
#include "core/orient.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "core/vertex_index.h"

#include <cstdint>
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
void expect_same_outcome(const outcome& got, const outcome& want);

// count random meshes from seed, each walked by normalize on one and four threads and by the
// literal walk; stops at the first that differs.
void check_random_meshes(int count, std::uint64_t seed);

} // namespace polywind
