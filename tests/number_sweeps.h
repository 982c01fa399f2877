// Sweeps of the number reader and writer against exact conversions made another way, with a
// count and a seed, so the quick tests and the long ones run the same checks.
#pragma once

#include <cstdint>

// Decimal texts at float rounding boundaries read exactly; failures counted.
long check_boundary_texts(long count, std::uint64_t seed);
// Random digit strings of every length, exponents all over the float range.
long check_random_texts(long count, std::uint64_t seed);
// Every bit pattern from first to last in steps of step is written as exact printing gives it.
long check_patterns(std::uint64_t first, std::uint64_t last, std::uint64_t step);
// Random floats that six decimals can tell apart are read back as the same float.
long check_read_back(long count, std::uint64_t seed);
