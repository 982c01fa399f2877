// Sweeps of the number reader and writer against exact conversions made another way, with a
// count and a seed, so the quick tests and the long ones run the same checks.
#pragma once

#include <cstdint>
#include <string>

namespace polywind {

// Decimal texts at float rounding boundaries read exactly; failures counted.
long check_boundary_texts(long count, std::uint64_t seed);
// Random digit strings of every length, exponents all over the float range.
long check_random_texts(long count, std::uint64_t seed);
// Every bit pattern from first to last in steps of step is written as exact printing gives it.
long check_patterns(std::uint64_t first, std::uint64_t last, std::uint64_t step);
// Random floats that six decimals can tell apart are read back as the same float.
long check_read_back(long count, std::uint64_t seed);
// Whether text, read by the text format's read_piece (as the program reads it, and with the
// runs of each instruction set this processor has), gives the values and the end that
// read_value alone gives; placed against unreadable pages on either side, so that a read
// outside it faults.
bool runs_agree(const std::string& text);
// Random texts of numbers in the common forms and others, with every kind of separator and
// now and then something that ends the list, each through runs_agree.
long check_run_texts(long count, std::uint64_t seed);
// decimal_float(d, -k), which multiplies by 10^-k away from the float midpoints, against the
// division it replaced, for every d in [first, last) and k = 0 .. 8.
long check_scaled_down(std::uint64_t first, std::uint64_t last);

} // namespace polywind
