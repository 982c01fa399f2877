// Shared types and the contracts of polywind's pieces: triangles kept as plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// One point. Field order is also the order of its numbers in the text.
struct vector {
    float x, y, z;
};

// One triangle, vertices in winding order.
struct polygon {
    vector u, v, w;
};
static_assert(sizeof(polygon) == 9 * sizeof(float), "a polygon is its nine floats");

// The run's triangles, index 0 .. size() - 1; messages number them from 1. (polygon_list.h)
class polygon_list;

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

// ---- the text format (text_format.cpp) --------------------------------------------------

// How the text is cut up for the threads; the result never depends on it.
struct text_options {
    unsigned threads = 0;                             // 0: every processor the run may use
    std::size_t block_bytes = std::size_t(4) << 20;   // read at a time; a longer token grows it
    std::size_t split_bytes = std::size_t(64) << 10;  // a block's least piece for a thread
    std::size_t chunk_polygons = 8192;                // formatted a task, and written at once
};

// Reads the whole list from in, in one pass, into list: every nine values one polygon, up to
// the first place that is not a number (see read_value). fault::format when fewer than nine
// values stand there, fault::no_input on a read error; list is empty after a failure. Reads
// nothing behind the end of the list. Throws std::bad_alloc when memory runs out.
fault input_file(const source& in, polygon_list& list, const text_options& how = {});
// The same from a file read at offsets, from offset 0 on: several threads read each block.
fault input_file(const positional_source& in, polygon_list& list, const text_options& how = {});
// Writes list, three lines "%f, %f, %f" a polygon (see put_number). fault::write when out
// fails; nothing is handed to out after that.
fault output_file(std::span<const polygon> list, const sink& out, const text_options& how = {});

// ---- transforms (transform.cpp) ---------------------------------------------------------

// Each coordinate to its nearest multiple of accuracy, halves away from zero, near zero to
// +0; at or below -accuracy/2 a second rounding may leave it an ulp out. Inf, NaN unchanged.
// accuracy > 0 and finite.
vector snap(vector ao, float accuracy);
polygon snap_poly(polygon ao, float accuracy);
// ao with v and w exchanged, bit for bit; u stays first, so two flips give ao back.
polygon flip_poly(polygon ao);

// ---- orientation (vertex_index.cpp, orient.cpp) -----------------------------------------

// 1 when a and b are the same point by IEEE == per coordinate: 0 equals -0, a NaN equals
// nothing. This is the tool's one vertex equality; the vertex index's keys agree with it.
int vm(vector a, vector b);
// The number of the nine vertex pairings of a and b that vm calls equal.
int matched(polygon a, polygon b);
// Winds every polygon joined to list[0] through shared edges (two polygons with exactly two
// equal pairings) like list[0], writing "%d got flipped.\n" to report for each flip, in the
// order of the depth-first walk in ascending index order. fault::conflict when no consistent
// winding exists (the lines up to the conflict's own flip line are written first), fault::write
// when report fails; the flips made up to then are in list either way. Runs its tables on
// threads threads (0: every processor); the result does not depend on them. Throws
// std::bad_alloc when memory runs out, and beyond 1,431,655,764 polygons, where three slots
// each no longer count in 32 bits (51 GB of list, more than this tool's machines hold). A long
// list's memory is given up while the tables are built and written again after the walk, so it
// must be private anonymous memory (the heap's or polygon_list's); after a throw it is lost.
fault normalize(std::span<polygon> list, const sink& report, unsigned threads = 0);
