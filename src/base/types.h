// The records every layer passes: points, triangles, how a run ends, byte sources and sinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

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
