// The records every layer passes: points, triangles, how a run ends, byte sources and sinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace polywind {

// One point. Field order is also the order of its numbers in the text.
struct vector {
    float x, y, z;
};

// One triangle, vertices in winding order.
struct polygon {
    vector u, v, w;
};
static_assert(sizeof(polygon) == 9 * sizeof(float), "a polygon is its nine floats");

// Corner k (0, 1 or 2) of p, in winding order.
inline const vector& corner(const polygon& p, unsigned k)
{
    return k == 0 ? p.u : k == 1 ? p.v : p.w;
}

// The faces of a file among its triangles. A face of k corners c0 .. c(k-1) is the k - 2
// triangles of its fan, (c0, c1, c2), (c0, c2, c3), ..., numbered one after another, and face
// f holds triangles start[f] .. start[f + 1] - 1. start is empty when every face is one
// triangle, so that face f is triangle f. A face turns whole: c0 stays first and the others
// come in reverse order, which turns each triangle of its fan as flip_poly does.
struct face_map {
    std::vector<std::uint32_t> start;
};

// How a run ends. Every piece hands its failure back to the driver, which prints the message
// and sets the status, so each piece can run in-process (tests, fuzzing).
enum class fault {
    none,       // status 0
    cmdline,    // "Invalid command line!\nType '%s -h' to get help.\n"
    no_input,   // "Input file does not exist!\n" (also: input opened but not readable)
    format,     // "Input file is not in a proper format.\n"
    conflict,   // "** CONFLICT FOUND **\nNormalization failed!\n"
    bad_output, // "Invalid output filename!\n"
    write,      // "Output could not be written!\n"
    memory,     // "Out of memory!\n"
};

// A byte source: fills up to cap bytes of buf, returns how many (> 0), 0 at the end of the
// input, or -1 on a read error.
using source = std::function<long(char* buf, std::size_t cap)>;
// A source that can be read at any offset, by several threads at once (a regular file): fills
// up to cap bytes of buf from byte at on, returns how many (> 0), 0 at the end of the input,
// or -1 on a read error.
using positional_source = std::function<long(char* buf, std::size_t cap, std::uint64_t at)>;
// A byte sink: takes all n bytes, or returns false.
using sink = std::function<bool(const char* data, std::size_t n)>;

} // namespace polywind
