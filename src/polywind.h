// Shared types and contracts of polywind: triangles kept as plain text.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

// One point. Field order is also the order of its numbers in the text.
struct vector {
    float x, y, z;
};

// One triangle, vertices in winding order.
struct polygon {
    vector u, v, w;
};

// A list of polygons in a mapping of its own: growing never copies it (the kernel moves the
// mapping) and what it grows by reads as zero, as fresh pages do, without being written. So a
// long list is read straight into it and is never copied or cleared on one thread. (text.cpp)
class polygon_list {
  public:
    polygon_list() = default;
    polygon_list(const polygon_list&) = delete;
    polygon_list& operator=(const polygon_list&) = delete;
    ~polygon_list() { clear(); }
    // A copy of list.
    polygon_list& operator=(const std::vector<polygon>& list);

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    polygon* data() { return first; }
    const polygon* data() const { return first; }
    polygon& operator[](std::size_t i) { return first[i]; }
    const polygon& operator[](std::size_t i) const { return first[i]; }
    polygon* begin() { return first; }
    polygon* end() { return first + count; }
    const polygon* begin() const { return first; }
    const polygon* end() const { return first + count; }
    polygon& back() { return first[count - 1]; }
    // n polygons: those there stay as they are, new ones are zero. Throws std::bad_alloc.
    void resize(std::size_t n);
    // No polygon, and the memory given back.
    void clear();

  private:
    polygon* first = nullptr;
    std::size_t count = 0;
    std::size_t mapped = 0; // bytes
};

// The polygon list, index 0 .. polycount - 1, set once by input_file. Messages number
// polygons from 1. No limit but memory: counts and indices are long.
extern polygon_list polylist;
extern long polycount;

// How a run ends. Every piece hands its failure back to the driver, which prints the
// message and sets the status, so each piece can run in-process (tests, fuzzing).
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

// The exact text the driver prints on standard error for f (not for none or cmdline,
// whose text holds the program name).
const char* fault_text(fault f);

// A byte source: fills up to cap bytes of buf, returns how many (> 0), 0 at the end of
// the input, or -1 on a read error.
using source = std::function<long(char* buf, std::size_t cap)>;
// A byte sink: takes all n bytes, or returns false.
using sink = std::function<bool(const char* data, std::size_t n)>;

// A source over bytes in memory; the caller keeps them alive while it is used.
source memory_source(const char* data, std::size_t n);
// A sink that appends to text; it never fails.
sink string_sink(std::string& text);

// How many threads the parallel steps may use, at least 1. The result never depends on it;
// tests set it to compare runs. Starts as the number of processors the run may use.
extern unsigned workers;

// ---- parallel steps ---------------------------------------------------------------------

// Runs call(context, 0) .. call(context, tasks - 1) once each on up to threads threads, this
// one among them, from a pool of threads kept for the whole process. (driver.cpp)
void run_on_pool(std::size_t tasks, std::size_t threads, void (*call)(const void*, std::size_t),
                 const void* context);

// Runs job(0) .. job(tasks - 1) once each on up to threads threads, this one among them,
// each thread taking the next task not yet taken. The first exception of any task is
// rethrown here once every thread has stopped; when threads cannot be had, fewer do it all.
// Called from inside a task, it runs its tasks on the calling thread alone.
template <class F> void run_parallel(std::size_t tasks, std::size_t threads, const F& job)
{
    run_on_pool(
        tasks, threads, [](const void* f, std::size_t i) { (*static_cast<const F*>(f))(i); }, &job);
}

// Asks for large pages on the whole 2 MiB pages of [p, p + bytes): only a hint, for fresh
// memory about to be filled or reached at random, where small pages cost a fault or an address
// cache miss each. (text.cpp)
void want_large_pages(void* p, std::size_t bytes);

struct free_block {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using block = std::unique_ptr<T[], free_block>;

// An array of n plain values, left uninitialized, so that only the pages that are written are
// ever touched. From 2 MiB on it takes whole large pages: filling it takes a fault every 2 MiB
// instead of every 4 KiB, and reaching into it at random spares most misses of the address
// cache (on ten million triangles, about a sixth of the walk's time).
template <class T> block<T> uninitialized(std::size_t n)
{
    const std::size_t huge = std::size_t{1} << 21;
    std::size_t bytes = n * sizeof(T);
    void* p;
    if (bytes >= huge) {
        bytes = (bytes + huge - 1) / huge * huge;
        p = std::aligned_alloc(huge, bytes);
        if (p)
            want_large_pages(p, bytes);
    } else {
        p = std::malloc(bytes ? bytes : 1);
    }
    if (!p)
        throw std::bad_alloc();
    return block<T>(static_cast<T*>(p));
}

// ---- text format (text.cpp) ------------------------------------------------------------

// One value read, as the scan "%f," does at text[0..n): status 1 with the value when a
// number was read (its comma taken if one stands directly behind it), 0 when the text
// there is not a number, -1 when only white space (or nothing) is left. used counts the
// bytes consumed, carriage returns included; a Ctrl-Z (0x1A) ends the text like its end.
struct value_read {
    int status;
    float value;
    std::size_t used;
};
value_read read_value(const char* text, std::size_t n);

// The written form of v: six decimals rounded half-even from the stored value, eighteen
// significant digits at most, forty digits at most; "+INF" "-INF" "+NAN" "-NAN".
std::string text_of(float v);

// Reads the whole list from in into polylist and polycount, in one pass. fault::format
// when fewer than nine values stand before the first place that is not a number,
// fault::no_input on a read error; the list is empty after a failure. Throws std::bad_alloc
// when memory runs out.
fault input_file(const source& in);
// Writes polylist, three lines a polygon. fault::write when out fails.
fault output_file(const sink& out);

// Tuning of the two, so tests can force tiny blocks; the result never depends on them.
// input_file reads text_block_bytes at a time (a longer token grows the block) and splits a
// block into pieces of at least text_split_bytes for the workers (one piece: no thread);
// output_file formats text_chunk_polygons a task and uses one thread for fewer than two.
extern std::size_t text_block_bytes;
extern std::size_t text_split_bytes;
extern long text_chunk_polygons;

// ---- transforms (transform.cpp) --------------------------------------------------------

// Each coordinate to its nearest multiple of accuracy, halves away from zero, near zero to
// +0; at or below -accuracy/2 a second rounding may leave it an ulp out. Inf, NaN unchanged.
// accuracy > 0 and finite.
vector snap(vector ao, float accuracy);
polygon snap_poly(polygon ao, float accuracy);
// ao with v and w exchanged, bit for bit; u stays first, so two flips give ao back.
polygon flip_poly(polygon ao);

// ---- orientation (orient.cpp) ----------------------------------------------------------

// 1 when a and b are the same point by IEEE ==: 0 equals -0, a NaN equals nothing.
int vm(vector a, vector b);
// The number of the nine vertex pairings of polylist[a] and polylist[b] that vm calls equal.
int matched(long a, long b);
// Winds every polygon joined to polygon 1 through shared edges like polygon 1, writing
// "%d got flipped.\n" to report for each flip. fault::conflict when no consistent winding
// exists (the lines up to the conflict's own flip line are written first), fault::write
// when report fails; the flips made up to then are in polylist either way. Builds its tables
// on `workers` threads; the result does not depend on them. Throws std::bad_alloc when memory
// runs out, and beyond 1,431,655,764 polygons (three slots each must count in 32 bits).
fault normalize(const sink& report);

// ---- driver (driver.cpp) ---------------------------------------------------------------

// The grid size that the text of -s gives: leading white space, sign, digits with at most one
// point, exponent; the rest ignored, no number 0. Rounded to nearest float, ties even,
// subnormals kept; the magnitude (so -0 gives +0). NaN when the float is infinite or NaN.
float grid_of(const char* text);

// The whole run of the tool: returns the exit status after printing what the run prints.
int run(int argc, char** argv);
