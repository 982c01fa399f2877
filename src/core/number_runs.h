// The run reader: the common numbers of the text, 64 bytes at a time, on the widest vectors the
// processor has (the instruction-set choice sits at the top of number_runs.cpp, and a build
// with POLYWIND_NO_SIMD leaves it out).
#pragma once

#include <cstddef>

namespace polywind {

// The values at p, as many as read_value reads one after the other from p on (status 1 each
// time), while each is a common number (read_common's) with white space or a comma directly
// behind it (a carriage return only before a line feed), inside the runs of 64 bytes that
// read_runs looks at: the first at p, each next one at the first number the one before did
// not hold whole, every one at least run_reach bytes before end. Puts them at out, gives
// their count and moves p to where the reading goes on: behind a value read and its comma,
// or on over white space, never past the start of a value not read. Reads p[-1] up to
// p[run_reach - 1] of each run. Uses the widest vectors the processor has, with the same
// result for each (see run_isa); where there are none it reads nothing and leaves p.
inline constexpr std::size_t run_reach = 128;
std::size_t read_runs(const char*& p, const char* end, float* out);

// The ways read_runs can take: a byte at a time (for the tests: slower than read_common), and
// the vector instructions of x86-64.
enum class run_isa { bytes, sse2, avx2, avx512 };
// Whether this build and this processor have isa.
bool run_isa_present(run_isa isa);
// read_runs by isa, which must be present.
std::size_t read_runs_with(run_isa isa, const char*& p, const char* end, float* out);

} // namespace polywind
