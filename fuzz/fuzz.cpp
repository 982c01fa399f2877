// libFuzzer target: reads any bytes as a polygon list, runs the steps a command line could
// ask for, writes the list and checks that the text reads back.
//
// The first byte is the option set, the rest the input text:
//   bits 0-2  grid of -s: none, 1, 0.1, 0.25, 0.001, 1e-30, 2^-149, 1e-40
//   bit 3     -n        bit 4  -f        bit 5  three threads instead of one
//   bits 6-7  blocks of the reader and writer: 64 KiB (the whole input, split over the
//             threads from 256 bytes, 4 polygons a chunk), or tiny ones of 13, 5 or 1 bytes
//             and 1 polygon, so that block edges fall inside numbers
// So 0x08 is -n alone, 0x0A is -s 0.1 -n, 0x18 is -n -f, 'H' (0x48) is -n on 13-byte blocks
// and 0xE8 is -n on three threads and one-byte blocks. Every failure must come back as a
// fault: libFuzzer itself reports an exit() during a run as a finding.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "base/types.h"
#include "core/orient.h"
#include "core/text_format.h"
#include "core/transform.h"
#include "core/vertex_index.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using namespace polywind;

namespace {

const float grids[8] = {0, 1, 0.1f, 0.25f, 0.001f, 1e-30f, 0x1p-149f, 1e-40f};

polygon_list polylist;

// Stops the run where libFuzzer sees it, with the reason first on standard error.
[[noreturn]] void violated(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// Beyond 2^127 the number form cannot carry every value (the writer rounds at the
// eighteenth digit, the reader cuts toward zero), so only there may a second write differ.
bool carries_every_value()
{
    for (const polygon& a : polylist)
        for (vector p : {a.u, a.v, a.w})
            for (float c : {p.x, p.y, p.z})
                if (std::isfinite(c) && std::fabs(c) >= 0x1p127f)
                    return false;
    return true;
}

std::string write_list(const text_options& how)
{
    std::string text;
    if (output_file(polylist, string_sink(text), how) != fault::none)
        violated("writing into a string failed");
    return text;
}

text_options tuning(unsigned options)
{
    static const std::size_t blocks[4] = {std::size_t(1) << 16, 13, 5, 1};
    text_options how;
    how.threads = options & 32 ? 3 : 1;
    unsigned b = (options >> 6) & 3;
    how.block_bytes = blocks[b];
    how.split_bytes = b ? 4 : 256;
    how.chunk_polygons = b ? 1 : 4;
    return how;
}

// What one run as the driver makes it gives: the flip lines, and the written text where the
// run does not end with a failure of its own (an input that is no list, a conflict).
struct outcome {
    bool written = false;
    std::string report, text;
    bool operator==(const outcome&) const = default;
};

outcome run_steps(const char* data, std::size_t n, unsigned options)
{
    outcome r;
    const text_options how = tuning(options);
    fault f = input_file(memory_source(data, n), polylist, how);
    if (f == fault::format)
        return r;
    if (f != fault::none)
        violated("reading from memory gave a fault other than format");
    if (polylist.empty())
        violated("the list read has no polygon");

    float grid = grids[options & 7];
    if (grid != 0)
        for (polygon& a : polylist)
            a = snap_poly(a, grid);
    if (options & 8) {
        f = normalize(polylist, string_sink(r.report), how.threads);
        if (f == fault::conflict)
            return r;
        if (f != fault::none)
            violated("normalize gave a fault other than conflict");
    }
    if (options & 16)
        for (polygon& a : polylist)
            a = flip_poly(a);
    r.text = write_list(how);
    r.written = true;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 1)
        return 0;
    unsigned options = bytes[0];
    const char* data = reinterpret_cast<const char*>(bytes + 1);
    std::size_t n = size - 1;
    try {
        outcome r = run_steps(data, n, options);
        std::size_t count = polylist.size();
        // Neither threads nor block sizes change the result: one thread on whole blocks gives
        // the same lines and text.
        if (options & (32 | 64 | 128)) {
            if (!(run_steps(data, n, options & 31) == r))
                violated("threads or block sizes change the result");
        }
        if (!r.written)
            return 0;

        if (input_file(memory_source(r.text.data(), r.text.size()), polylist) != fault::none)
            violated("the written text does not read back");
        if (polylist.size() != count)
            violated("the written text reads back as another number of polygons");
        if (carries_every_value() && write_list({}) != r.text)
            violated("writing the list read back gives another text");
    } catch (const std::bad_alloc&) {
        // Out of memory is a result the driver reports; nothing to check.
    }
    return 0;
}
